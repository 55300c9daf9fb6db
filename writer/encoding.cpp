/*
 * Turns descriptions of file headers, events and station blocks into little-endian bytes appended
 * to the caller's buffer. An event is written as a header with a placeholder length, then its
 * blocks through the same inner encoder that serves single blocks, and last the real length is
 * patched in. A block is checked completely (traces, trigger flag, info words, total length)
 * before its first byte is written. Refused input comes back as a failed Status, while the OrThrow
 * functions let std::bad_alloc pass to public wrappers, which cut the buffer back to its old size
 * and report the failure.
 */
#include "writer/encoding.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

#include "format/block_layout.h"
#include "format/event_header.h"
#include "format/hardware_types.h"
#include "format/info_words.h"
#include "format/trigger_bits.h"

namespace quarvel::writer {

namespace {

using format::InfoWordPlace;
using format::ThresholdStorage;

// Bounds both the samples of a trace and the words of a block, since put16 stores either count in
// one 16-bit word.
constexpr size_t kMaxWords = std::numeric_limits<uint16_t>::max();
constexpr int kChannels = format::kChannels;

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

const char* hardwareName(int hwType) { return format::hardwareTypeDescription(hwType); }

bool hasKind(const StationSpec& station, TriggerKind kind) {
  for (TriggerKind k : station.triggerKinds) {
    if (k == kind) return true;
  }
  return false;
}

// Low byte first whatever the machine's own byte order: 0x1234 becomes the bytes 34 12.
void put16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(Bytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The conversion to unsigned wraps modulo 2^32, so negative values keep their two's complement
// bits: -1 becomes FF FF FF FF.
void put32(Bytes& out, int32_t value) { put32(out, static_cast<uint32_t>(value)); }

// Stores `value` so that the reader, taking the word's first byte as the high
// byte, gets `value` back.
uint16_t bigEndianWord(uint16_t value) {
  // 0x1234 becomes 0x3412, which put16 then writes low byte first as 12 34.
  return static_cast<uint16_t>((value >> 8) | ((value & 0xFF) << 8));
}

// Only the lowest kChannels bits count: a mask of 0x5 gives 2 channels. The result is compared
// with the number of traces given.
int presentChannels(uint16_t mask) {
  int count = 0;
  for (int bit = 0; bit < kChannels; ++bit) count += (mask >> bit) & 1;
  return count;
}

// Stores a threshold at its place, as the reader takes it from there.
void store(const InfoWordPlace& place, uint16_t value, std::vector<uint16_t>& info) {
  // `info` must already reach `place.word`; buildInfo sizes it in its first pass, before any call
  // to this function.
  uint16_t& word = info[static_cast<size_t>(place.word)];
  switch (place.storage) {
    case ThresholdStorage::kBigEndianWord:
      word = bigEndianWord(value);
      break;
    case ThresholdStorage::kLow12Bits:
      // Only the threshold's bits are replaced, and whatever else the caller put in the word
      // stays: 0xA123 with threshold 0x456 becomes 0xA456. A wider value would spill into the kept
      // bits, which is why buildInfo refuses wide signal thresholds first.
      word = static_cast<uint16_t>((word & ~format::kFrenchThresholdBits) | value);
      break;
    default:
      word = value;
      break;
  }
}

// The info block of a station with thresholds and LNA flags in their places.
// `minimumWords` is the length the block needs to carry its version word.
Status buildInfo(const StationSpec& station, size_t minimumWords, std::vector<uint16_t>& info) {
  const int hw = station.hwType;
  const std::string name = hardwareName(hw);
  // Grows to the highest word that any setting touches: a threshold at word index 9 raises it to
  // at least 10. It never falls below the caller's own info words, so the later resize cannot cut
  // them off.
  size_t needed = std::max(station.infoWords.size(), minimumWords);

  // The first pass only checks and measures; `info` is not changed until all refusals are behind,
  // and the second pass then stores without further tests.
  for (int x = 1; x <= kChannels; ++x) {
    const std::string channel = std::to_string(x);
    if (station.signalThresholds[x - 1]) {
      const uint16_t value = *station.signalThresholds[x - 1];
      const InfoWordPlace place = format::signalThresholdPlace(hw, x);
      // Not all hardware has a place for each threshold. Stopping here keeps store() from ever
      // getting a place of kind kNone, which its default case would treat as a plain word.
      if (place.storage == ThresholdStorage::kNone) {
        return Status::failure(name + " blocks have no signal threshold for channel " + channel);
      }
      if (place.storage == ThresholdStorage::kLow12Bits && value > format::kFrenchThresholdBits) {
        return Status::failure(name + " signal threshold of channel " + channel + " is " +
                               hex(value) + ", wider than its 12 bits");
      }
      needed = std::max(needed, static_cast<size_t>(place.word) + 1);
    }
    if (station.noiseThresholds[x - 1]) {
      const InfoWordPlace place = format::noiseThresholdPlace(hw, x);
      if (place.storage == ThresholdStorage::kNone) {
        return Status::failure(name + " blocks have no noise threshold (channel " + channel + ")");
      }
      needed = std::max(needed, static_cast<size_t>(place.word) + 1);
    }
  }

  // French trigger kinds that live in the LNA flags.
  std::optional<bool> lna1 = station.lna1On;
  // These copies have three states: on, off, and unset. Unset means that the caller's info words
  // decide, and the trigger kinds below may fill it in.
  std::optional<bool> lna2 = station.lna2On;
  if ((lna1 || lna2) && hw != LS_HWFR) {
    return Status::failure(name + " blocks have no LNA flags");
  }
  if (hw == LS_HWFR) {
    const bool externalEl = hasKind(station, TriggerKind::ExternalEl);
    const bool calib = hasKind(station, TriggerKind::Calib);
    if (externalEl && calib) {
      return Status::failure(
          "French external electronic and calibration triggers exclude each other");
    }
    if (externalEl) {
      // Unset and off are treated alike in this test, so it asks whether neither LNA is known to
      // be on. If both were set to off the request contradicts itself; otherwise the first unset
      // one is switched on. With LNA 1 off and LNA 2 unset, LNA 2 is chosen.
      if (!lna1.value_or(false) && !lna2.value_or(false)) {
        if (lna1 && lna2) {
          return Status::failure("a French external electronic trigger needs an LNA switched on");
        }
        if (!lna1) {
          lna1 = true;
        } else {
          lna2 = true;
        }
      }
    }
    // An LNA explicitly on contradicts calibration. Unset ones become explicitly off, so that an
    // on bit left in the caller's info words is cleared below.
    if (calib) {
      if (lna1.value_or(false) || lna2.value_or(false)) {
        return Status::failure("a French calibration trigger needs both LNAs switched off");
      }
      lna1 = false;
      lna2 = false;
    }
    // A block with LNA flags holds both LNA words.
    if (lna1 || lna2)
      needed = std::max(needed, static_cast<size_t>(format::kFrenchLnaWords[1]) + 1);
  }
  info = station.infoWords;
  // Words added beyond the caller's are zero, so the gaps between stored thresholds have a defined
  // value.
  info.resize(needed, 0);

  // Runs after the caller's words are copied, so an explicit threshold wins over the same word
  // given in `infoWords`.
  for (int x = 1; x <= kChannels; ++x) {
    if (station.signalThresholds[x - 1]) {
      store(format::signalThresholdPlace(hw, x), *station.signalThresholds[x - 1], info);
    }
    if (station.noiseThresholds[x - 1]) {
      store(format::noiseThresholdPlace(hw, x), *station.noiseThresholds[x - 1], info);
    }
  }
  const std::optional<bool> lna[2] = {lna1, lna2};
  for (size_t i = 0; i < 2; ++i) {
    // This tests whether a flag is set at all, not whether it is on: an unset flag leaves the word
    // as the caller gave it, while off clears the bit. Other bits of the word survive in both
    // cases.
    if (!lna[i]) continue;
    uint16_t& word = info[format::kFrenchLnaWords[i]];
    word = static_cast<uint16_t>((word & ~format::kFrenchLnaOnBit) |
                                 (*lna[i] ? format::kFrenchLnaOnBit : 0));
  }
  return Status::success();
}

// Establishes what packing and the length calculation rely on: one trace for each present channel,
// all of one length, no sample wider than its storage, and packed data that fill whole words.
Status checkTraces(const StationSpec& station) {
  const int hw = station.hwType;
  const int present = presentChannels(station.channelMask);
  if (!format::carriesAdcData(hw) && present != 0) {
    return Status::failure(std::string(hardwareName(hw)) +
                           " blocks carry no ADC data, but channel mask " +
                           hex(station.channelMask) + " names channels");
  }
  if (static_cast<size_t>(present) != station.traces.size()) {
    return Status::failure("channel mask " + hex(station.channelMask) + " names " +
                           std::to_string(present) + " channels, but " +
                           std::to_string(station.traces.size()) + " traces are given");
  }
  // No channels and no traces is valid, and the return also protects the access to `traces[0]`
  // below.
  if (station.traces.empty()) return Status::success();
  const size_t length = station.traces[0].size();
  if (length > kMaxWords) {
    return Status::failure("a trace of " + std::to_string(length) +
                           " samples is longer than the 65535 a block can describe");
  }
  for (const Trace& trace : station.traces) {
    if (trace.size() != length) {
      return Status::failure("the traces of a block differ in length (" + std::to_string(length) +
                             " and " + std::to_string(trace.size()) + " samples)");
    }
  }
  // Packing would silently drop the upper bits of a wide sample, so it is refused here. 16-bit
  // samples need neither this check nor the next one, as each fills a word.
  if (adcResolution(hw) == 12) {
    for (const Trace& trace : station.traces) {
      for (uint16_t sample : trace) {
        if (sample > 0x0FFF) {
          return Status::failure(std::string(hardwareName(hw)) + " sample " + hex(sample) +
                                 " is wider than 12 bits");
        }
      }
    }
    // Four 12-bit samples are 48 bits, exactly 3 words. Three channels of 4 samples make 12
    // samples and 9 words; three channels of 2 make 6 samples, or 4.5 words, and are refused.
    const size_t total = length * station.traces.size();
    if (total % 4 != 0) {
      return Status::failure(std::to_string(total) +
                             " 12-bit samples do not fill whole words; the samples of all "
                             "channels together must be a multiple of 4");
    }
  }
  return Status::success();
}

// A refusal leaves `out` untouched, since all checks precede the first put16. Running out of
// memory may leave part of a block behind, which the wrappers remove.
Status encodeStationBlockOrThrow(const StationSpec& station, Bytes& out) {
  const int hw = station.hwType;
  if (!format::isKnownHardwareType(hw)) {
    return Status::failure("hardware type " + std::to_string(hw) +
                           " is unknown; blocks are Dutch (1), French (2), German (3) or "
                           "dummy (7)");
  }
  if (station.hwVersion > format::kMaxHardwareVersion) {
    return Status::failure("hardware version " + std::to_string(station.hwVersion) +
                           " does not fit in 5 bits");
  }
  Status status = checkTraces(station);
  if (!status) return status;

  uint16_t flag = 0;
  status = stationTriggerFlag(station, flag);
  if (!status) return status;

  // French and dummy blocks always carry the version word; German and Dutch
  // blocks carry it when their header_length says so, which takes a minimum
  // of info words, and old ones have none.
  const bool oldLayout = !station.version && !format::hasVersionWord(hw, 0);
  // One number serves two purposes: the least info words of a block with a version word, and the
  // most of one without.
  const size_t versionInfoWords = static_cast<size_t>(format::minimumInfoWordsWithVersion(hw));
  std::vector<uint16_t> info;
  status = buildInfo(station, oldLayout ? 0 : versionInfoWords, info);
  if (!status) return status;
  // Without the version word the fixed part is 14 words, with it 15. At the limit M the old layout
  // has 14 + M header words, one less than the smallest new one with 15 + M; one more info word
  // would make the two equal and hide which layout it is.
  if (oldLayout && info.size() > versionInfoWords) {
    return Status::failure(std::string(hardwareName(hw)) + " blocks without a version word hold " +
                           "at most " + std::to_string(versionInfoWords) + " info words, not " +
                           std::to_string(info.size()));
  }

  // The data are packed into a buffer of their own because the block's length is its first word
  // and must be known before writing starts. Packing fails only for lack of memory, so the failure
  // joins the path of the other allocation errors.
  Bytes adc;
  if (!packAdc(hw, station.hwVersion, station.traces, adc)) throw std::bad_alloc();

  const size_t fixedWords = static_cast<size_t>(format::fixedWordsInFile(!oldLayout));
  // The fixed words must agree with the put calls below: 14 words, or 15 with the version. Halving
  // the byte count is exact because checkTraces admits only data that fill whole words.
  const size_t length = fixedWords + info.size() + adc.size() / 2;
  if (length > kMaxWords) {
    return Status::failure("the block needs " + std::to_string(length) +
                           " words, more than the 65535 its length can hold");
  }
  // The reader takes a German block of station 22, hardware version 1 and
  // length 16 for a faulty kind of block without info and ADC data.
  if (format::isSpecialGermanBlock(hw, station.lsid, station.hwVersion, static_cast<int>(length))) {
    return Status::failure(
        "a German block of station 22, hardware version 1 and length 16 would be read as the "
        "special block of test software; give it more info words");
  }

  const uint16_t lsId = format::lsIdOf(station.lsid, hw, station.hwVersion);
  const uint16_t tracelength =
      station.traces.empty() ? 0 : static_cast<uint16_t>(station.traces[0].size());

  // Everything is checked: the block goes straight into `out`, which the
  // callers cut back should memory run out on the way.
  put16(out, static_cast<uint16_t>(length));
  put16(out, station.eventNr);
  put16(out, lsId);
  put16(out,
        static_cast<uint16_t>(format::headerLengthFor(!oldLayout, static_cast<int>(info.size()))));
  put32(out, station.gpsSeconds);
  put32(out, station.gpsNanoseconds);
  put16(out, flag);
  put16(out, station.triggerPos);
  put16(out, station.samplingFreq);
  put16(out, station.channelMask);
  put16(out, adcResolution(hw));
  put16(out, tracelength);
  // French and dummy blocks never take the old layout, so for them a missing version is written as
  // 0 instead of being left out.
  if (!oldLayout) put16(out, station.version.value_or(0));
  for (uint16_t word : info) put16(out, word);
  out.insert(out.end(), adc.begin(), adc.end());
  return Status::success();
}

Status encodeEventOrThrow(const EventSpec& event, Bytes& out) {
  if (event.stations.size() > static_cast<size_t>(KOVO_MAX_STATIONS)) {
    return Status::failure("an event holds at most " + std::to_string(KOVO_MAX_STATIONS) +
                           " station blocks, not " + std::to_string(event.stations.size()));
  }
  if (format::typeWordOf(event.eventType, event.eventVersion) == format::kUnsetTypeWord) {
    return Status::failure(
        "event type and version 0xffff together form the word of an unset header, which reads "
        "back as type 0 and version 0");
  }
  // The event is encoded in place, and cut off again when a block is refused.
  const size_t begin = out.size();
  put32(out, int32_t{0});  // length, filled in below
  put32(out, event.runId);
  put32(out, event.eventId);
  put32(out, event.runEventId);
  // Unless given, the first station is that of the first block, or 0 for an event without blocks.
  put32(out, event.firstLsId.value_or(event.stations.empty() ? 0 : event.stations[0].lsid));
  put32(out, event.seconds);
  put32(out, event.nanoseconds);
  put16(out, event.eventType);
  put16(out, event.eventVersion);
  put32(out, event.additionalInfo[0]);
  put32(out, event.additionalInfo[1]);
  put32(out, static_cast<int32_t>(event.stations.size()));
  for (size_t i = 0; i < event.stations.size(); ++i) {
    const Status status = encodeStationBlockOrThrow(event.stations[i], out);
    if (!status) {
      // Removes the event header and the blocks already encoded, so a refused event leaves no
      // trace in a buffer that may hold earlier events.
      out.resize(begin);
      return Status::failure("station block " + std::to_string(i) + " (LSID " +
                             std::to_string(event.stations[i].lsid) + "): " + status.message);
    }
  }
  // At most 200 blocks of 65535 words each: far inside int32.
  const uint32_t length = static_cast<uint32_t>(out.size() - begin);
  // Patched relative to `begin`, as the event need not start the buffer. The length includes its
  // own 4 bytes: an event without stations has 44 bytes and gets 2C 00 00 00.
  for (int i = 0; i < 4; ++i) out[begin + i] = static_cast<uint8_t>(length >> (8 * i));
  return Status::success();
}

Status outOfMemory() { return Status::failure("out of memory"); }

}  // namespace

// Adds the bits of the named kinds to those the caller set directly in `triggerFlag`. Zero bits
// for a kind mean that this hardware has no such trigger. `flag` is assigned only on success.
Status stationTriggerFlag(const StationSpec& station, uint16_t& flag) {
  uint16_t bits = station.triggerFlag;
  for (TriggerKind kind : station.triggerKinds) {
    const uint16_t bitsOfKind = format::stationTriggerBits(station.hwType, kind);
    if (bitsOfKind == 0) {
      return Status::failure(std::string(hardwareName(station.hwType)) + " blocks have no " +
                             format::triggerKindDescription(kind) + " trigger");
    }
    bits = static_cast<uint16_t>(bits | bitsOfKind);
  }
  flag = bits;
  return Status::success();
}

Status encodeFileHeader(const FileHeaderSpec& header, Bytes& out) {
  try {
    Bytes bytes;
    // Unlike the event length, this one does not count its own 4 bytes.
    put32(bytes, int32_t{KOVO_FILE_HEADER_BYTES - 4});
    put32(bytes, header.runId);
    put32(bytes, header.runMode);
    put32(bytes, header.fileId);
    // Event numbers and times that are not given are stored as -1, which keeps them distinct from
    // a real 0.
    put32(bytes, header.firstEventId.value_or(-1));
    put32(bytes, header.firstEventTime.value_or(-1));
    put32(bytes, header.lastEventId.value_or(-1));
    put32(bytes, header.lastEventTime.value_or(-1));
    put32(bytes, header.additionalInfo[0]);
    put32(bytes, header.additionalInfo[1]);
    // The header is built aside and appended in one step, so no cutting back is needed when memory
    // runs out.
    out.insert(out.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  }
  return Status::success();
}

Status encodeStationBlock(const StationSpec& station, Bytes& out) {
  const size_t begin = out.size();
  try {
    return encodeStationBlockOrThrow(station, out);
  } catch (const std::bad_alloc&) {
    // Shrinking needs no memory, so this cannot fail in turn; bytes that stood in `out` before the
    // call are kept.
    out.resize(begin);
    return outOfMemory();
  }
}

// The inner function cuts back refused events itself; this wrapper does the same for an allocation
// failure at any depth, be it in the header, a block or a message text.
Status encodeEvent(const EventSpec& event, Bytes& out) {
  const size_t begin = out.size();
  try {
    return encodeEventOrThrow(event, out);
  } catch (const std::bad_alloc&) {
    out.resize(begin);
    return outOfMemory();
  }
}

}  // namespace quarvel::writer
