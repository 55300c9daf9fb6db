// The lines of a walk through either API, built field by field.
#include "testing/support/run_walks.h"

#include <cstdlib>
#include <sstream>

#include "reader/quarvel.h"
#include "testing/builder/adc_packing.h"

namespace testsupport {

namespace {

// FNV-1a over the samples: equal traces give equal digests, and a single
// changed sample changes it.
uint64_t digest(const uint16_t* samples, size_t count) {
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < count; ++i) {
    // The low byte goes in before the high byte by arithmetic, not by reading memory, so the
    // digest doesn't depend on the host's byte order.
    hash = (hash ^ (samples[i] & 0xFF)) * 1099511628211ull;
    hash = (hash ^ (samples[i] >> 8)) * 1099511628211ull;
  }
  return hash;
}

// Both walks write an absent value as "-", so the reader's 0xFFFF and a Run's empty optional give
// the same text.
std::string optionalText(bool present, unsigned value) {
  return present ? std::to_string(value) : std::string("-");
}

// These words end up in Walk::end, where tests compare them as text. A value outside the
// enumerators falls through to "?".
const char* codeName(quarvel::RunCode code) {
  switch (code) {
    case quarvel::RunCode::kOk:
      return "ok";
    case quarvel::RunCode::kEnd:
      return "end";
    case quarvel::RunCode::kTruncated:
      return "truncated";
    case quarvel::RunCode::kDamaged:
      return "damaged";
    case quarvel::RunCode::kNotRegular:
      return "not regular";
    case quarvel::RunCode::kCannotOpen:
      return "cannot open";
    case quarvel::RunCode::kReadError:
      return "read error";
    case quarvel::RunCode::kNotOpen:
      return "not open";
    case quarvel::RunCode::kNoSuchChannel:
      return "no such channel";
    case quarvel::RunCode::kNoSamples:
      return "no samples";
    case quarvel::RunCode::kBufferTooSmall:
      return "buffer too small";
  }
  return "?";
}

// A small deterministic generator, the same on every platform.
class Draw {
 public:
  // Xorshift would stay at zero forever once its state is zero; the + 1 gives seed 0 the state 1.
  explicit Draw(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Gives 0 to n - 1 and uses up one draw. n must be at least 1, since the modulo divides by it.
  uint32_t below(uint32_t n) { return next() % n; }

 private:
  uint32_t state_;
};

// Fills the fields from `draw` in statement order, so adding, removing or moving a draw changes
// every later value that a given seed produces, in this block and in the ones after it.
builder::Block tracedBlock(Draw& draw, uint8_t hwType, uint8_t hwVersion, uint16_t mask,
                           uint16_t tracelength, size_t infoWords) {
  builder::Block block;
  block.lsid = static_cast<uint8_t>(1 + draw.below(200));
  block.hwType = hwType;
  block.hwVersion = hwVersion;
  block.event_nr = static_cast<uint16_t>(draw.next());
  block.gpsSeconds = 900000000u + draw.below(400000000u);
  block.gpsNanoseconds = draw.below(1000000000u);
  block.trigger_flag = static_cast<uint16_t>(draw.next());
  // The + 1 allows a position equal to the trace length and keeps the divisor above zero for a
  // block without samples: tracelength 0 gives below(1), which is 0.
  block.trigger_pos = static_cast<uint16_t>(draw.below(tracelength + 1));
  block.sampling_freq = static_cast<uint16_t>(80 + draw.below(200));
  block.channel_mask = mask;
  block.tracelength = tracelength;
  block.version = static_cast<uint16_t>(draw.below(4));
  for (size_t i = 0; i < infoWords; ++i) block.info.push_back(static_cast<uint16_t>(draw.next()));
  builder::Traces traces;
  for (int x = 0; x < 4; ++x) {
    // Only the low four mask bits select a trace. Mask 0x93 is 1001 0011 in binary, so channels 1
    // and 2 get samples, while bits 4 and 7 merely stay in channel_mask.
    if ((mask & (1u << x)) == 0) continue;
    std::vector<uint16_t> trace(tracelength);
    // Samples are drawn with all 16 bits. The German and Dutch packings keep the low 12, the
    // French one keeps them all.
    for (uint16_t& sample : trace) sample = static_cast<uint16_t>(draw.next());
    traces.push_back(trace);
  }
  block.ADC_resolution = builder::adcResolution(hwType);
  // The traces are packed one after another in ascending channel order. With no channel in the
  // mask the ADC data is empty.
  block.adc = builder::packAdc(hwType, hwVersion, traces);
  return block;
}

}  // namespace

// The event identifier modulo 6 picks the layout, so six events cover each case once and event 6
// is the first without blocks. The same count and seed give the same events.
std::vector<builder::Event> mixedEvents(int count, uint32_t seed) {
  Draw draw(seed);
  std::vector<builder::Event> events;
  for (int id = 1; id <= count; ++id) {
    builder::Event event;
    event.run_id = 42;
    event.event_id = id;
    event.run_ev_id = 1000 + id;
    event.first_ls_id = static_cast<int32_t>(draw.below(200));
    // The sum stays below 1300000000, so it fits the signed 32-bit field.
    event.seconds = static_cast<int32_t>(900000000u + draw.below(400000000u));
    event.nanoseconds = static_cast<int32_t>(draw.below(1000000000u));
    event.event_type = static_cast<uint16_t>(draw.below(256));
    event.event_version = static_cast<uint16_t>(draw.below(4));
    event.additional_info[0] = static_cast<int32_t>(draw.next());
    event.additional_info[1] = static_cast<int32_t>(draw.next());
    // A multiple of 4 from 4 to 160, shared by the event's traced blocks. Four 12-bit samples fill
    // exactly three 16-bit words, so each channel of a German block ends on a word boundary.
    const uint16_t tl = static_cast<uint16_t>(4 * (1 + draw.below(40)));
    switch (id % 6) {
      case 0:  // no block at all
        break;
      case 1:
        event.blocks.push_back(tracedBlock(draw, builder::kGerman, 1, 0x3, tl, 14));
        event.blocks.push_back(tracedBlock(draw, builder::kGerman, 0, 0x1, tl, 8));
        // This block takes nothing from the generator; its first argument is the event's own
        // identifier.
        event.blocks.push_back(builder::specialGermanBlock(static_cast<uint16_t>(id), 0xBEEF));
        break;
      case 2:
        event.blocks.push_back(tracedBlock(draw, builder::kDutch, 2, 0xF, tl, 20));
        event.blocks.push_back(tracedBlock(draw, builder::kDutch, 3, 0x5, tl, 22));
        event.blocks.push_back(tracedBlock(draw, builder::kDutch, 6, 0x93, tl, 10));
        break;
      case 3:
        event.blocks.push_back(tracedBlock(draw, builder::kFrench, 1, 0x3, tl, 12));
        event.blocks.push_back(tracedBlock(draw, builder::kFrench, 2, 0x6, tl, 4));
        // Mask 0 and trace length 0 make a block with header fields and info words but no ADC
        // data.
        event.blocks.push_back(tracedBlock(draw, builder::kOspa, 1, 0, 0, 2));
        break;
      case 4:
        event.blocks.push_back(tracedBlock(draw, builder::kGerman, 2, 0xC, tl, 12));
        event.blocks.push_back(tracedBlock(draw, builder::kFrench, 1, 0x1, tl, 14));
        event.blocks.push_back(tracedBlock(draw, builder::kDutch, 4, 0x2, tl, 19));
        break;
      // Reached when id % 6 is 5: five German blocks in a row, each with all four channels.
      default:
        for (int i = 0; i < 5; ++i) {
          event.blocks.push_back(tracedBlock(draw, builder::kGerman, 3, 0xF, tl, 16));
        }
        break;
    }
    events.push_back(event);
  }
  return events;
}

// The getters describe the reader's current event and current block, so each line must be built
// before the reader moves on. Labels, spacing and field order have to match walkWithRun() exactly,
// because the lines are compared as text.
Walk walkWithReader(const std::string& path) {
  Walk walk;
  if (!openKovoEventFile(path.c_str())) {
    walk.end = "cannot open";
    return walk;
  }
  getFirstKovoEvent();
  // Opening can succeed although the first event could not be read, so the loop starts from
  // actEventRead and not from the result of the open.
  bool more = actEventRead;
  while (more) {
    std::ostringstream event;
    const int32_t* info = getKovoEventAdditionalInfo();
    event << "event at " << actEventBeginPos << " length " << getKovoEventLength() << " run "
          << getKovoEventRunId() << " id " << getKovoEventEventId() << " running "
          << getKovoEventRunningEventId() << " first " << getKovoEventFirstLsId() << " gps "
          << getKovoEventGPSSeconds() << " ns " << getKovoEventNanoSeconds() << " type "
          << getKovoEventEventType() << " version " << getKovoEventEventVersion() << " info "
          << info[0] << "," << info[1] << " blocks " << getKovoEventLsCount() << " triggers "
          << getKovoEventIsSelfTriggered() << getKovoEventIsExternalElTrigger()
          << getKovoEventIsCalibTrigger() << getKovoEventIsRandomTrigger()
          << getKovoEventIsExternalT3Trigger();
    walk.lines.push_back(event.str());
    const int blocks = getKovoEventLsCount();
    getKovoEventFirstLsData();
    for (int i = 0; i < blocks; ++i) {
      // getKovoEventFirstLsData() has already selected block 0; stepping before it too would skip
      // a block.
      if (i > 0) getKovoEventNextLsData();
      std::ostringstream block;
      block << "  block " << i << " lsid " << getKovoEvbLsId() << " hw " << getKovoEvbHardwareType()
            << " v" << getKovoEvbHardwareVersion() << " length " << getKovoEvbLength() << " nr "
            << getKovoEvbEventNr() << " hl " << getKovoEvbHeaderLength() << " gps "
            << getKovoEvbGPSseconds() << " ns " << getKovoEvbGPSnanoseconds() << " flag "
            << getKovoEvbTriggerFlag() << " pos " << getKovoEvbTriggerPos() << " freq "
            << getKovoEvbSamplingFreq() << " mask " << getKovoEvbChannelMask() << " res "
            << getKovoEvbADCresolution() << " tl " << getKovoEvbTracelength() << " version "
            << getKovoEvbVersion() << " info " << getKovoEvbInfoSize() << " adc "
            << getKovoEvbAdcSize() << " triggers " << getKovoEvbIsSelfTriggered()
            << getKovoEvbIsExternalElTrigger() << getKovoEvbIsCalibTrigger()
            << getKovoEvbIsRandomTrigger() << getKovoEvbIsExternalT3Trigger()
            << getKovoEvbIsExternalFDT3Trigger() << getKovoEvbIsExternalGuiT3Trigger()
            << getKovoEvbIsExternalSDT3Trigger();
      const bool french = getKovoEvbHardwareIsFrench();
      for (int x = 1; x <= 4; ++x) {
        const bool present = getKovoEvbChannelXPresent(x);
        block << " ch" << x;
        if (!present) {
          block << " -";
          continue;
        }
        // 0xFFFF is taken as "no threshold" and becomes "-".
        const UINT16 signal = getKovoEvbSignalThresholdX(x);
        const UINT16 noise = getKovoEvbNoiseThresholdX(x);
        block << " thr " << optionalText(signal != 0xFFFF, signal) << "/"
              << optionalText(noise != 0xFFFF, noise);
        UINT16* trace = getKovoEvbChannelXData(x);
        if (trace == nullptr) {
          block << " trace -";
          continue;
        }
        block << " trace " << digest(trace, getKovoEvbTracelength());
        // The digest is taken before the array is released. For German and Dutch blocks the caller
        // owns the array it was given; a French trace is not the caller's to free.
        if (!french) std::free(trace);
      }
      walk.lines.push_back(block.str());
    }
    // A null result ends the walk, whether the file is finished or the next event could not be
    // read, so `end` cannot tell the two apart.
    more = getNextKovoEvent() != nullptr;
  }
  closeKovoEventFile();
  walk.end = "end";
  return walk;
}

// Starts wherever `run` stands and reads until next() returns false, for the end of the run as
// well as for an error. The status is looked at only after that.
Walk walkWithRun(quarvel::Run& run) {
  Walk walk;
  std::vector<uint16_t> samples;
  quarvel::EventView event;
  while (run.next(&event)) {
    std::ostringstream line;
    line << "event at " << event.offset() << " length " << event.length() << " run "
         << event.runId() << " id " << event.eventId() << " running " << event.runningEventId()
         << " first " << event.firstLsId() << " gps " << event.gpsSeconds() << " ns "
         << event.nanoseconds() << " type " << event.eventType() << " version "
         << event.eventVersion() << " info " << event.additionalInfo(0) << ","
         << event.additionalInfo(1) << " blocks " << event.lsCount() << " triggers "
         << event.isSelfTriggered() << event.isExternalElTrigger() << event.isCalibTrigger()
         << event.isRandomTrigger() << event.isExternalT3Trigger();
    walk.lines.push_back(line.str());
    for (quarvel::BlockView b : event) {
      std::ostringstream block;
      // A special German block is written with ADC size 0 instead of its adcByteCount().
      block << "  block " << b.index() << " lsid " << b.lsid() << " hw " << b.hardwareType() << " v"
            << b.hardwareVersion() << " length " << b.length() << " nr " << b.eventNr() << " hl "
            << b.headerLength() << " gps " << b.gpsSeconds() << " ns " << b.gpsNanoseconds()
            << " flag " << b.triggerFlag() << " pos " << b.triggerPos() << " freq "
            << b.samplingFreq() << " mask " << b.channelMask() << " res " << b.adcResolution()
            << " tl " << b.traceLength() << " version " << b.version() << " info "
            << b.infoWordCount() << " adc " << (b.isSpecialGermanBlock() ? 0 : b.adcByteCount())
            << " triggers " << b.isSelfTriggered() << b.isExternalElTrigger() << b.isCalibTrigger()
            << b.isRandomTrigger() << b.isExternalT3Trigger() << b.isExternalFdT3Trigger()
            << b.isExternalGuiT3Trigger() << b.isExternalSdT3Trigger();
      // The buffer is reused between blocks, and its size is also the sample count of the digest.
      // Without this resize a shorter trace would be digested together with samples left from a
      // longer one.
      samples.resize(b.traceLength());
      for (int x = 1; x <= 4; ++x) {
        block << " ch" << x;
        if (!b.channelPresent(x)) {
          block << " -";
          continue;
        }
        const std::optional<uint16_t> signal = b.signalThreshold(x);
        const std::optional<uint16_t> noise = b.noiseThreshold(x);
        // The 0 from value_or() never shows, since optionalText() writes "-" when the value is
        // absent.
        block << " thr " << optionalText(signal.has_value(), signal.value_or(0)) << "/"
              << optionalText(noise.has_value(), noise.value_or(0));
        if (!b.trace(x, samples.data(), samples.size())) {
          block << " trace -";
          continue;
        }
        block << " trace " << digest(samples.data(), samples.size());
      }
      walk.lines.push_back(block.str());
    }
  }
  const quarvel::Status& status = run.status();
  walk.end = codeName(status.code());
  // A regular end stays the bare word "end", equal to what walkWithReader() reports; other codes
  // get their offset appended.
  if (status.code() != quarvel::RunCode::kEnd) walk.end += " at " + std::to_string(status.offset());
  return walk;
}

Walk walkWithRun(const std::string& path, const quarvel::RunOptions& options) {
  quarvel::Run run;
  const quarvel::Status opened = run.open(path, options);
  // A failed open gives no lines and the code's name without an offset, so "cannot open" reads the
  // same as in walkWithReader().
  if (!opened) return Walk{{}, codeName(opened.code())};
  return walkWithRun(run);
}

// Uses up the rest of the run. If it stops early, the offsets found so far are returned and the
// reason is left in run.status().
std::vector<uint64_t> eventOffsets(quarvel::Run& run) {
  std::vector<uint64_t> offsets;
  quarvel::EventView event;
  while (run.next(&event)) offsets.push_back(event.offset());
  return offsets;
}

}  // namespace testsupport
