// Which bits tell the trigger kinds: the event header's event_type word and a
// station block's trigger_flag word, per hardware type and version. The
// readers test the masks; a writer sets the bits of `stationTriggerBits`,
// which each lie inside the mask that reads them back.
#ifndef QUARVEL_FORMAT_TRIGGER_BITS_H
#define QUARVEL_FORMAT_TRIGGER_BITS_H

#include <cstdint>

#include "format/kovo_format.h"
#include "format/trigger_kinds.h"

namespace quarvel::format {

// Bits of the event header's event_type (its low 16 bits).
constexpr unsigned kEventSelfBit = 0x01;
constexpr unsigned kEventExternalElBit = 0x02;
constexpr unsigned kEventCalibBit = 0x04;
constexpr unsigned kEventExternalT3Bit = 0x08;
constexpr unsigned kEventRandomBit = 0x10;
// Any of these is an external T3 request.
constexpr unsigned kEventExternalT3Bits = 0x08 | 0x20 | 0x40;

// Bits of a station block's trigger_flag.
constexpr unsigned kFrenchSelfBits = 0x0003;
constexpr unsigned kFrench1WireBit = 0x0004;  // external electronic or calibration
constexpr unsigned kGermanSelfBits = 0x000F;
constexpr unsigned kDutchOldSelfBits = 0x008F;  // hardware versions up to 5
constexpr unsigned kDutchNewSelfBits = 0x0088;  // from kDutchFirstMaskVersion on
constexpr unsigned kExternalElBit = 0x0010;     // German and Dutch
constexpr unsigned kRandomBit = 0x0020;         // German and Dutch
constexpr unsigned kCalibBit = 0x0040;          // Dutch
constexpr unsigned kGermanT3BitsV0 = 0x0710;    // German hardware version 0
constexpr unsigned kGermanT3Bits = 0x0700;
constexpr unsigned kGermanSDT3Bit = 0x0100;
constexpr unsigned kGermanT3Bit = 0x0200;
constexpr unsigned kGermanFDT3Bit = 0x0400;  // the FD request, also read as the Gui request

// From this Dutch hardware version on, the upper four bits of channel_mask
// mark a self trigger as well.
constexpr unsigned kDutchSelfMaskBits = 0x00F0;
constexpr int kDutchFirstMaskVersion = 6;

// The trigger_flag bits that state `kind` for `hwType`; 0 when that hardware
// has no such kind. French external electronic and calibration triggers set
// the 1Wire bit and are told apart by the LNA switches of the info block.
constexpr uint16_t stationTriggerBits(int hwType, TriggerKind kind) {
  switch (hwType) {
    case LS_HWDU:
      switch (kind) {
        case TriggerKind::Self:
          return 0x0001;
        case TriggerKind::ExternalEl:
          return kExternalElBit;
        case TriggerKind::Random:
          return kRandomBit;
        case TriggerKind::ExternalT3:
          return kGermanT3Bit;
        case TriggerKind::ExternalSDT3:
          return kGermanSDT3Bit;
        case TriggerKind::ExternalFDT3:
        case TriggerKind::ExternalGuiT3:
          return kGermanFDT3Bit;
        default:
          return 0;
      }
    case LS_HWNL:
      switch (kind) {
        // Bit 7 marks a self trigger in every Dutch hardware version.
        case TriggerKind::Self:
          return 0x0080;
        case TriggerKind::ExternalEl:
          return kExternalElBit;
        case TriggerKind::Random:
          return kRandomBit;
        case TriggerKind::Calib:
          return kCalibBit;
        default:
          return 0;
      }
    case LS_HWFR:
      switch (kind) {
        case TriggerKind::Self:
          return 0x0001;
        case TriggerKind::ExternalEl:
        case TriggerKind::Calib:
          return kFrench1WireBit;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

}  // namespace quarvel::format

#endif  // QUARVEL_FORMAT_TRIGGER_BITS_H
