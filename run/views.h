// Views of one event of a run and of its station blocks. A view refers to
// bytes its Run holds; it is cheap to copy and owns nothing.
//
// Lifetime: a view, and every pointer it hands out, is valid until the next
// call of next(), rewind() or close() on its Run, or the Run's destruction.
// Moving the Run keeps them valid. In debug and sanitizer builds of the
// library a view used after that reports the misuse on standard error and
// aborts.
#ifndef QUARVEL_RUN_VIEWS_H
#define QUARVEL_RUN_VIEWS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "logging/export.h"
#include "run/status.h"

struct EVENTBODY;

namespace quarvel {

namespace run_detail {
struct RunState;
}

// One station block, with the meaning of its fields decided by the same
// rules as the getters of the reader.
class QUARVEL_API BlockView {
 public:
  // Position in the event (0-based) and of the block's first byte in the file.
  size_t index() const { return index_; }
  uint64_t offset() const;

  // The fixed fields as stored.
  uint16_t length() const;  // whole block in 16-bit words
  uint16_t eventNr() const;
  uint16_t lsIdWord() const;  // the packed LS_id word
  uint16_t headerLength() const;
  uint32_t storedGpsSeconds() const;  // GPSseconds as stored, UTC or GPS scale
  uint32_t gpsNanoseconds() const;
  uint16_t triggerFlag() const;
  uint16_t triggerPos() const;
  uint16_t samplingFreq() const;
  uint16_t channelMask() const;
  uint16_t adcResolution() const;  // bits per sample
  uint16_t traceLength() const;    // samples per channel
  uint16_t version() const;        // 0 when the file has no version word for the block

  // Hardware identity: the station (LSID), type (0 to 7) and version (0 to 31).
  int lsid() const;
  int hardwareType() const;
  int hardwareVersion() const;
  bool isGerman() const;
  bool isDutch() const;
  bool isFrench() const;
  bool isDummy() const;
  // Of one of the four types above. A block of another type reads by the
  // same lengths as one without the version word; it has no thresholds and
  // no samples.
  bool isKnownHardware() const;
  bool hasVersionWord() const;        // whether the file carries the version word
  bool isSpecialGermanBlock() const;  // LSID 22, German, version 1, 16 words

  // GPSseconds on the GPS scale.
  uint32_t gpsSeconds() const;

  // The header_length the block's length and ADC data (channels x trace
  // length x resolution) call for, and whether it is the stored one.
  int64_t expectedHeaderLength() const;
  bool headerLengthAgrees() const;
  // Of known hardware with a header_length that agrees (the special German
  // block's aside): what makes an event intact.
  bool isIntact() const;

  // Channels 1 to 4.
  bool channelPresent(int channel) const;
  int channelCount() const;

  // The info words and the packed ADC data.
  int infoWordCount() const;
  const uint16_t* infoWords() const;
  int adcByteCount() const;
  const uint16_t* adcData() const;

  // Thresholds of channel 1 to 4; none for an absent channel, hardware that
  // stores none, or an info block too short to hold it.
  std::optional<uint16_t> signalThreshold(int channel) const;
  std::optional<uint16_t> noiseThreshold(int channel) const;

  // Trigger kinds; false for hardware without that kind. The three T3
  // sources exist for German hardware only.
  bool isSelfTriggered() const;
  bool isExternalElTrigger() const;
  bool isCalibTrigger() const;
  bool isRandomTrigger() const;
  bool isExternalT3Trigger() const;
  bool isExternalFdT3Trigger() const;
  bool isExternalGuiT3Trigger() const;
  bool isExternalSdT3Trigger() const;

  // The traceLength() samples of one channel into out[0 .. traceLength()).
  // German samples in offset form, Dutch and French as stored: the values the
  // reader's channel getters give. Nothing is allocated.
  Status trace(int channel, uint16_t* out, size_t capacity) const;
  // Every present channel, in channel order, traceLength() samples each, into
  // out[0 .. channelCount() x traceLength()).
  Status traces(uint16_t* out, size_t capacity) const;
  // A French channel's samples in place; null when the block is not French or
  // the channel is absent or incomplete.
  const uint16_t* frenchTrace(int channel) const;

 private:
  friend class EventView;
  BlockView(const run_detail::RunState* state, uint64_t generation, size_t index)
      : state_(state), generation_(generation), index_(index) {}
  const ::EVENTBODY& body() const;

  const run_detail::RunState* state_;
  uint64_t generation_;
  size_t index_;
};

// One event: its header fields and its station blocks.
class QUARVEL_API EventView {
 public:
  EventView() = default;  // refers to nothing until next() fills it

  uint64_t offset() const;  // byte offset of the event's first byte in the file

  // The header fields as stored.
  int32_t length() const;  // whole event in bytes
  int32_t runId() const;
  int32_t eventId() const;
  int32_t runningEventId() const;
  int32_t firstLsId() const;
  int32_t storedSeconds() const;  // seconds as stored, UTC or GPS scale
  int32_t nanoseconds() const;
  uint32_t typeWord() const;            // event_type in the low half, event_version in the high
  int eventType() const;                // 0 for the type word 0xFFFFFFFF
  int eventVersion() const;             // 0 for the type word 0xFFFFFFFF
  int32_t additionalInfo(int i) const;  // i = 0 or 1
  int32_t lsCount() const;

  // The event time on the GPS scale; for events before format version 2 the
  // first block decides whether the stored time needs converting.
  uint32_t gpsSeconds() const;

  // Event-level trigger kinds from the low byte of the type word.
  bool isSelfTriggered() const;
  bool isExternalElTrigger() const;
  bool isCalibTrigger() const;
  bool isRandomTrigger() const;
  bool isExternalT3Trigger() const;

  size_t blockCount() const;
  BlockView block(size_t index) const;  // index < blockCount()

  // Every block intact (see BlockView::isIntact()); what a resync and a
  // range's start ask of an event. Every event a walk gives is readable.
  bool intact() const;
  // The findings of the consistency check, one line each in its own words:
  // a header_length that disagrees, an event length other than the header
  // and its blocks by channels, trace lengths and resolutions, a block of
  // unknown hardware. Empty when there are none.
  std::vector<std::string> inconsistencies() const;
  bool consistent() const;

  class BlockIterator {
   public:
    BlockView operator*() const { return event_->block(index_); }
    BlockIterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator!=(const BlockIterator& other) const { return index_ != other.index_; }

   private:
    friend class EventView;
    BlockIterator(const EventView* event, size_t index) : event_(event), index_(index) {}
    const EventView* event_;
    size_t index_;
  };
  BlockIterator begin() const { return BlockIterator(this, 0); }
  BlockIterator end() const { return BlockIterator(this, blockCount()); }

 private:
  friend class Run;
  EventView(const run_detail::RunState* state, uint64_t generation)
      : state_(state), generation_(generation) {}
  const run_detail::RunState& state() const;

  const run_detail::RunState* state_ = nullptr;
  uint64_t generation_ = 0;
};

}  // namespace quarvel

#endif  // QUARVEL_RUN_VIEWS_H
