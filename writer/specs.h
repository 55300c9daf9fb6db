// What the writer is asked to write: a file header, events and their station
// blocks, described by their values rather than their bytes. The writer
// derives every length, the header length, the version word, the channel
// layout of the ADC data and the info words that carry thresholds and LNA
// flags, so that what it writes reads back as described.
#ifndef QUARVEL_WRITER_SPECS_H
#define QUARVEL_WRITER_SPECS_H

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "format/kovo_format.h"
#include "format/trigger_bits.h"
#include "format/trigger_kinds.h"
#include "writer/adc_packing.h"

namespace quarvel::writer {

// Trigger kinds of a station block, as the reader's predicates report them.
// Each kind sets the trigger bits its hardware type uses for it; a kind the
// hardware type does not have is refused:
//   Self                German, French, Dutch
//   ExternalEl          German, Dutch; French: 1Wire with an LNA switched on
//   Calib               Dutch; French: 1Wire with both LNAs off
//   Random              German, Dutch
//   ExternalT3          German
//   ExternalSDT3        German: the SD request (also an external T3 request)
//   ExternalFDT3,
//   ExternalGuiT3       German: the FD request, which is read as the Gui request
//                       as well
using TriggerKind = quarvel::format::TriggerKind;

// One station block.
struct StationSpec {
  uint8_t lsid = 1;
  uint8_t hwType = LS_HWDU;  // LS_HWNL, LS_HWFR, LS_HWDU or LS_OSPA
  uint8_t hwVersion = 0;     // 0 to 31
  uint16_t eventNr = 0;
  uint32_t gpsSeconds = 0;
  uint32_t gpsNanoseconds = 0;
  uint16_t triggerFlag = 0;  // raw bits, combined with those of triggerKinds
  std::vector<TriggerKind> triggerKinds;
  uint16_t triggerPos = 0;
  uint16_t samplingFreq = 0;
  // The block's format version word. Without a value, a German or Dutch block
  // is written in the old layout without the word (then at most 12 German or
  // 19 Dutch info words); French and dummy blocks always carry it and get 0.
  std::optional<uint16_t> version = 2;
  // Bits 0-3: the present channels 1 to 4. Bits 4-7 are written as given
  // (Dutch self-trigger bits from hardware version 6 on).
  uint16_t channelMask = 0;
  // The traces of the present channels in increasing channel number, all of
  // one length (the block's tracelength). German and Dutch samples are 12 bits
  // wide and their total count must be a multiple of 4, so that the ADC data
  // fill whole words.
  std::vector<Trace> traces;
  // The info block as given; the fields below are written into it at their
  // places, extending it with zero words where needed.
  std::vector<uint16_t> infoWords;
  // Signal thresholds of channels 1 to 4: Dutch all four (info words 11-14,
  // big-endian), French channels 1 and 2 (low 12 bits of info words 10, 11),
  // German channels 1 and 2 (info words 6, 7).
  std::array<std::optional<uint16_t>, 4> signalThresholds;
  // Noise thresholds: Dutch only (info words 15-18, big-endian).
  std::array<std::optional<uint16_t>, 4> noiseThresholds;
  // French LNA flags (bit 15 of info words 10 and 11).
  std::optional<bool> lna1On;
  std::optional<bool> lna2On;
};

// Masks of the event-level trigger bits (the event header's event_type).
constexpr uint16_t kEventSelfTriggered = quarvel::format::kEventSelfBit;
constexpr uint16_t kEventExternalElTrigger = quarvel::format::kEventExternalElBit;
constexpr uint16_t kEventCalibTrigger = quarvel::format::kEventCalibBit;
constexpr uint16_t kEventExternalT3Trigger = quarvel::format::kEventExternalT3Bit;
constexpr uint16_t kEventRandomTrigger = quarvel::format::kEventRandomBit;

// One event: its header fields and up to 200 station blocks.
struct EventSpec {
  int32_t runId = 1;
  int32_t eventId = 1;
  int32_t runEventId = 1;
  std::optional<int32_t> firstLsId;  // default: LSID of the first block, 0 without blocks
  int32_t seconds = 0;
  int32_t nanoseconds = 0;
  uint16_t eventType = 0;     // trigger bits
  uint16_t eventVersion = 2;  // from 2 on, seconds are on the GPS scale
  std::array<int32_t, 2> additionalInfo{0, 0};
  std::vector<StationSpec> stations;
};

// The file header. The event fields left without a value are taken from the
// events written (first and last event_id and seconds), or -1 in a file
// without events.
struct FileHeaderSpec {
  int32_t runId = 1;
  int32_t runMode = KOVO_NORMAL_RUN;
  int32_t fileId = 1;
  std::optional<int32_t> firstEventId;
  std::optional<int32_t> firstEventTime;
  std::optional<int32_t> lastEventId;
  std::optional<int32_t> lastEventTime;
  std::array<int32_t, 2> additionalInfo{0, 1};
};

}  // namespace quarvel::writer

#endif  // QUARVEL_WRITER_SPECS_H
