// Event and block views: the fields of the event the Run holds, their
// meaning decided by the reader's rules.
#include "run/views.h"

#include <cstring>

#include "format/block_layout.h"
#include "format/hardware_types.h"
#include "format/info_words.h"
#include "format/trigger_bits.h"
#include "reader/record_rules_internal.h"
#include "reader/trace_decoding_internal.h"
#include "run/run_state_internal.h"

namespace quarvel {

using run_detail::RunState;

namespace {

// Reads by memcpy because the header is held as plain bytes, so no alignment is promised; the
// value comes out in the machine's own byte order. The offset is not checked: offset + 4 must stay
// within kEventHeaderBytes. The last field read here starts at 40 and takes bytes 40 to 43.
int32_t headerField(const RunState& state, size_t offset) {
  int32_t value;
  std::memcpy(&value, state.header + offset, sizeof(value));
  return value;
}

// "run.f0001: event 7 at byte 1234, block 2 (LSID 31): " for a block's messages.
std::string blockPlace(const RunState& state, size_t index) {
  // The index must be below blockCount; entries past it belong to no block of the current event.
  const EVENTBODY& body = *state.blocks[index];
  return state.name + ": event " + std::to_string(headerField(state, 8)) + " at byte " +
         std::to_string(state.eventOffset) + ", block " + std::to_string(index) + " (LSID " +
         std::to_string(lsIdStation(body.LS_id)) + "): ";
}

}  // namespace

// ---- EventView ----

const RunState& EventView::state() const {
  // Every EventView getter reaches the Run through here, so a view kept past next(), rewind() or
  // close() is reported in debug and sanitizer builds. Other builds do not look, so callers must
  // drop their views in time.
  run_detail::checkGeneration(state_, generation_);
  return *state_;
}

uint64_t EventView::offset() const { return state().eventOffset; }
int32_t EventView::length() const { return headerField(state(), 0); }
int32_t EventView::runId() const { return headerField(state(), 4); }
int32_t EventView::eventId() const { return headerField(state(), 8); }
int32_t EventView::runningEventId() const { return headerField(state(), 12); }
int32_t EventView::firstLsId() const { return headerField(state(), 16); }
int32_t EventView::storedSeconds() const { return headerField(state(), 20); }
int32_t EventView::nanoseconds() const { return headerField(state(), 24); }
// The cast keeps the 32 bits as they are, so the type and version helpers work on an unsigned word
// even when the top bit is set.
uint32_t EventView::typeWord() const { return static_cast<uint32_t>(headerField(state(), 28)); }
int EventView::eventType() const { return quarvel_internal::eventTypeOf(typeWord()); }
int EventView::eventVersion() const { return quarvel_internal::eventVersionOf(typeWord()); }
// Index 0 reads the word at byte 32 and index 1 the word at byte 36. Any other index gives 0,
// which cannot be told from a stored 0.
int32_t EventView::additionalInfo(int i) const {
  return i == 0 || i == 1 ? headerField(state(), 32 + 4 * static_cast<size_t>(i)) : 0;
}
int32_t EventView::lsCount() const { return headerField(state(), 40); }

// The stored seconds are either GPS or UTC. The event version is asked first, then the first
// block; when neither says GPS, the value is taken as UTC and converted. An event without blocks
// therefore depends on its version alone.
uint32_t EventView::gpsSeconds() const {
  const uint32_t seconds = static_cast<uint32_t>(storedSeconds());
  if (quarvel_internal::eventTimeIsGps(eventVersion())) return seconds;
  const RunState& s = state();
  // The count is tested first because blocks[0] is null or left from elsewhere when the event has
  // no blocks.
  if (s.blockCount > 0 && quarvel_internal::blockTimeIsGps(*s.blocks[0])) return seconds;
  return quarvel_internal::utcToGps(seconds);
}

bool EventView::isSelfTriggered() const {
  return quarvel_internal::eventTypeBitsSet(typeWord(), quarvel::format::kEventSelfBit);
}
bool EventView::isExternalElTrigger() const {
  return quarvel_internal::eventTypeBitsSet(typeWord(), quarvel::format::kEventExternalElBit);
}
bool EventView::isCalibTrigger() const {
  return quarvel_internal::eventTypeBitsSet(typeWord(), quarvel::format::kEventCalibBit);
}
bool EventView::isRandomTrigger() const {
  return quarvel_internal::eventTypeBitsSet(typeWord(), quarvel::format::kEventRandomBit);
}
bool EventView::isExternalT3Trigger() const {
  return quarvel_internal::eventTypeBitsSet(typeWord(), quarvel::format::kEventExternalT3Bits);
}

size_t EventView::blockCount() const { return state().blockCount; }

// The call to state() is there for its generation check alone. The block view is given the event
// view's generation, not the Run's current one, so both expire together. The index is not compared
// with blockCount(); the caller must keep it below that.
BlockView EventView::block(size_t index) const {
  state();
  return BlockView(state_, generation_, index);
}

// An event without blocks counts as intact, since no block speaks against it.
bool EventView::intact() const {
  for (BlockView block : *this) {
    if (!block.isIntact()) return false;
  }
  return true;
}

// The findings are worked out anew on each call.
std::vector<std::string> EventView::inconsistencies() const {
  const RunState& s = state();
  return quarvel_internal::consistencyFindings(length(), s.blocks, s.blockCount);
}

// Builds the whole list just to see whether it is empty; a caller that also wants the texts should
// call inconsistencies() once and test its result.
bool EventView::consistent() const { return inconsistencies().empty(); }

// ---- BlockView ----

const EVENTBODY& BlockView::body() const {
  // BlockView getters come through here, directly or by way of another getter, for the same
  // generation check as EventView::state(). The reference returned is good only as long as the
  // view is.
  run_detail::checkGeneration(state_, generation_);
  return *state_->blocks[index_];
}

uint64_t BlockView::offset() const {
  // Called only for its generation check; the sum below reads state_ directly.
  body();
  // blockOffsets count from the event's first byte, so an event at 1000 with a block offset of 44
  // gives 1044. The sum is 64 bits wide and holds for files past 4 GiB.
  return state_->eventOffset + state_->blockOffsets[index_];
}

uint16_t BlockView::length() const { return body().length; }
uint16_t BlockView::eventNr() const { return body().event_nr; }
uint16_t BlockView::lsIdWord() const { return body().LS_id; }
uint16_t BlockView::headerLength() const { return body().header_length; }
uint32_t BlockView::storedGpsSeconds() const { return body().GPSseconds; }
uint32_t BlockView::gpsNanoseconds() const { return body().GPSnanoseconds; }
uint16_t BlockView::triggerFlag() const { return body().trigger_flag; }
uint16_t BlockView::triggerPos() const { return body().trigger_pos; }
uint16_t BlockView::samplingFreq() const { return body().sampling_freq; }
uint16_t BlockView::channelMask() const { return body().channel_mask; }
uint16_t BlockView::adcResolution() const { return body().ADC_resolution; }
uint16_t BlockView::traceLength() const { return body().tracelength; }
// Meaningful only when hasVersionWord() is true. A block stored without the word is shown from a
// copy in the in-memory layout, so reading the field is still possible.
uint16_t BlockView::version() const { return body().version; }

int BlockView::lsid() const { return lsIdStation(body().LS_id); }
int BlockView::hardwareType() const { return lsIdHardwareType(body().LS_id); }
int BlockView::hardwareVersion() const { return lsIdHardwareVersion(body().LS_id); }
bool BlockView::isGerman() const { return hardwareType() == LS_HWDU; }
bool BlockView::isDutch() const { return hardwareType() == LS_HWNL; }
bool BlockView::isFrench() const { return hardwareType() == LS_HWFR; }
bool BlockView::isDummy() const { return hardwareType() == LS_OSPA; }
bool BlockView::isKnownHardware() const {
  return quarvel::format::isKnownHardwareType(hardwareType());
}
bool BlockView::hasVersionWord() const {
  body();
  return state_->blockHasVersion[index_];
}
bool BlockView::isSpecialGermanBlock() const {
  return quarvel::format::isSpecialGermanBlock(&body());
}

// Decided by this block alone, whereas EventView::gpsSeconds() asks the event version first.
uint32_t BlockView::gpsSeconds() const {
  const EVENTBODY& b = body();
  const uint32_t stored = b.GPSseconds;
  return quarvel_internal::blockTimeIsGps(b) ? stored : quarvel_internal::utcToGps(stored);
}

int64_t BlockView::expectedHeaderLength() const {
  return quarvel_internal::expectedHeaderLength(body());
}
// Compared in 64 bits, so an expected length beyond 65535 cannot wrap round to a header_length
// that happens to match.
bool BlockView::headerLengthAgrees() const {
  return expectedHeaderLength() == body().header_length;
}
// The special German block's header_length says nothing about it.
bool BlockView::isIntact() const {
  return isKnownHardware() && (isSpecialGermanBlock() || headerLengthAgrees());
}

bool BlockView::channelPresent(int channel) const {
  return quarvel_internal::channelPresent(body(), channel);
}
int BlockView::channelCount() const { return quarvel_internal::presentChannelCount(body()); }

int BlockView::infoWordCount() const { return quarvel::format::infoWordsOf(&body()); }
const uint16_t* BlockView::infoWords() const { return body().info_ADCbuffer; }
// A negative size from adcBytesOf becomes 0, so callers can use the result as a length.
int BlockView::adcByteCount() const {
  const int bytes = quarvel::format::adcBytesOf(&body());
  return bytes > 0 ? bytes : 0;
}
// Info words and ADC data share one buffer, info first: with 6 info words the ADC data start at
// word 6. When adcByteCount() is 0 the pointer must not be read.
const uint16_t* BlockView::adcData() const { return body().info_ADCbuffer + infoWordCount(); }

namespace {

// Empty when the channel is absent or thresholdValue finds no value at the place, so a stored
// threshold of 0 stays distinct from none. The number of info words is passed along with the
// buffer to tell thresholdValue how far it reaches.
std::optional<uint16_t> threshold(const EVENTBODY& body, quarvel::format::InfoWordPlace place,
                                  int channel) {
  if (!quarvel_internal::channelPresent(body, channel)) return std::nullopt;
  UINT16 value = 0;
  if (!quarvel_internal::thresholdValue(body.info_ADCbuffer, quarvel::format::infoWordsOf(&body),
                                        place, &value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<uint16_t> BlockView::signalThreshold(int channel) const {
  const EVENTBODY& b = body();
  return threshold(b, quarvel::format::signalThresholdPlace(lsIdHardwareType(b.LS_id), channel),
                   channel);
}
std::optional<uint16_t> BlockView::noiseThreshold(int channel) const {
  const EVENTBODY& b = body();
  return threshold(b, quarvel::format::noiseThresholdPlace(lsIdHardwareType(b.LS_id), channel),
                   channel);
}

// The block trigger getters judge the block's own fields, not the event's type word, so a block
// and its event may answer differently.
bool BlockView::isSelfTriggered() const { return quarvel_internal::blockSelfTriggered(body()); }
bool BlockView::isExternalElTrigger() const {
  return quarvel_internal::blockExternalElTriggered(body());
}
bool BlockView::isCalibTrigger() const { return quarvel_internal::blockCalibTriggered(body()); }
bool BlockView::isRandomTrigger() const { return quarvel_internal::blockRandomTriggered(body()); }
bool BlockView::isExternalT3Trigger() const {
  return quarvel_internal::blockExternalT3Triggered(body());
}
bool BlockView::isExternalFdT3Trigger() const {
  return quarvel_internal::blockExternalFDT3Triggered(body());
}
bool BlockView::isExternalGuiT3Trigger() const {
  return quarvel_internal::blockExternalGuiT3Triggered(body());
}
bool BlockView::isExternalSdT3Trigger() const {
  return quarvel_internal::blockExternalSDT3Triggered(body());
}

namespace {

using quarvel_internal::TracePacking;

// Where the samples of the block's channels are: the packing, the ADC data
// and how many samples they hold, as the reader's channel getters take them.
struct Samples {
  TracePacking packing;
  const UINT16* words;
  long bytes;
  // Counts samples over all channels together, not per channel.
  long available;
};

// Takes the body rather than the view, so the generation check is done once by the caller. Start
// and size follow the same rules as adcData() and adcByteCount().
Samples samplesOf(const EVENTBODY& body) {
  Samples s{quarvel_internal::tracePackingOf(body), nullptr, 0, 0};
  const int bytes = quarvel::format::adcBytesOf(&body);
  s.bytes = bytes > 0 ? bytes : 0;
  s.words = body.info_ADCbuffer + quarvel::format::infoWordsOf(&body);
  s.available = quarvel_internal::availableSamples(s.packing, s.bytes);
  return s;
}

// Why the block gives no samples for `channel`, or success.
Status traceProblem(const RunState& state, size_t index, const EVENTBODY& body, int channel,
                    const Samples& s, long first, long count) {
  // The first problem found is the one reported. Presence comes first because the caller derived
  // `first` from the channel's position, which means nothing for an absent channel.
  if (!quarvel_internal::channelPresent(body, channel)) {
    return Status(
        RunCode::kNoSuchChannel,
        blockPlace(state, index) + "channel " + std::to_string(channel) + " is not present",
        state.eventOffset);
  }
  if (s.packing == TracePacking::kNone || s.packing == TracePacking::kUnknown) {
    return Status(RunCode::kNoSamples,
                  blockPlace(state, index) + "hardware type " +
                      std::to_string(lsIdHardwareType(body.LS_id)) + " has no samples",
                  state.eventOffset);
  }
  // Must be tested apart from the size check below: with no samples asked for, 0 + 0 > available
  // is false and the block would pass as having a trace.
  if (body.tracelength == 0) {
    return Status(RunCode::kNoSamples, blockPlace(state, index) + "tracelength is 0",
                  state.eventOffset);
  }
  // `first` and `count` are in samples from the start of the ADC data. For a channel at position 1
  // with tracelength 1024, first is 1024 and 2048 samples must be available; 2000 give kNoSamples.
  if (first + count > s.available) {
    return Status(RunCode::kNoSamples,
                  blockPlace(state, index) + "ADC data of " + std::to_string(s.bytes) +
                      " bytes hold " + std::to_string(s.available) + " samples, too few for " +
                      std::to_string(count) + " from sample " + std::to_string(first),
                  state.eventOffset);
  }
  return Status();
}

// Capacity and count are in samples, not bytes.
Status tooSmall(const RunState& state, size_t index, long count, size_t capacity) {
  return Status(RunCode::kBufferTooSmall,
                blockPlace(state, index) + "a buffer of " + std::to_string(capacity) +
                    " samples cannot take " + std::to_string(count),
                state.eventOffset);
}

}  // namespace

// Writes tracelength samples for one channel. `out` is untouched unless every check passes, and
// the capacity is tested last, so kBufferTooSmall means the trace itself is there and a larger
// buffer will do.
Status BlockView::trace(int channel, uint16_t* out, size_t capacity) const {
  const EVENTBODY& b = body();
  const Samples s = samplesOf(b);
  const long count = b.tracelength;
  // A channel's samples follow those of the channels before it, each tracelength long, so its
  // position times tracelength is its first sample.
  const long first = quarvel_internal::channelPosition(b, channel) * count;
  Status problem = traceProblem(*state_, index_, b, channel, s, first, count);
  if (!problem) return problem;
  if (capacity < static_cast<size_t>(count)) return tooSmall(*state_, index_, count, capacity);
  quarvel_internal::decodeSamples(s.packing, s.words, s.bytes, first, count, out);
  return Status();
}

// Decodes all present channels in one pass, one after another in `out`. Three channels of 1024
// samples need a capacity of 3072; the caller can work it out as channelCount() times
// traceLength().
Status BlockView::traces(uint16_t* out, size_t capacity) const {
  const EVENTBODY& b = body();
  const Samples s = samplesOf(b);
  const long channels = quarvel_internal::presentChannelCount(b);
  const long count = channels * b.tracelength;
  // The present channels lie one after the other: the last one decides.
  int last = 0;
  // Ends with the highest present channel number, or 0 when there is none.
  for (int x = 1; x <= 4; ++x) last = quarvel_internal::channelPresent(b, x) ? x : last;
  if (last == 0) {
    return Status(RunCode::kNoSuchChannel, blockPlace(*state_, index_) + "no channel is present",
                  state_->eventOffset);
  }
  // `last` serves only to pass the presence test; the range from 0 over the whole count makes the
  // size check cover every channel.
  Status problem = traceProblem(*state_, index_, b, last, s, 0, count);
  if (!problem) return problem;
  if (capacity < static_cast<size_t>(count)) return tooSmall(*state_, index_, count, capacity);
  quarvel_internal::decodeSamples(s.packing, s.words, s.bytes, 0, count, out);
  return Status();
}

// Gives a pointer into the block's own data instead of a copy, valid only as long as the view.
// Null stands for every failure; trace() tells the reason.
const uint16_t* BlockView::frenchTrace(int channel) const {
  const EVENTBODY& b = body();
  const Samples s = samplesOf(b);
  // Only this packing keeps one sample per 16-bit word, which lets the sample index `first` serve
  // as a word index in the return below.
  if (s.packing != TracePacking::kFrenchWords) return nullptr;
  const long count = b.tracelength;
  const long first = quarvel_internal::channelPosition(b, channel) * count;
  if (!traceProblem(*state_, index_, b, channel, s, first, count)) return nullptr;
  return s.words + first;
}

}  // namespace quarvel
