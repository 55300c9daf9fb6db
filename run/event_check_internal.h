// Whether the bytes at a position hold an intact event, without building
// anything: the header's bounds, then every block parsed to its end by the
// reader's layout rules, then the consistency rules. Shared by the
// iteration, the resync scan and the views.
#ifndef QUARVEL_RUN_EVENT_CHECK_INTERNAL_H
#define QUARVEL_RUN_EVENT_CHECK_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/kovo_format.h"

namespace quarvel {
namespace run_detail {

constexpr size_t kEventHeaderBytes = 44;
constexpr size_t kBlockFixedBytes = 28;  // in the file, without the version word

enum class Verdict { kIntact, kTruncated, kDamaged };

// What is wrong; the numbers say with what.
enum class Damage {
  kNone,
  kHeaderCut,        // truncated: fewer than 44 bytes
  kLsCount,          // a = ls_count
  kLengthBounds,     // a = length, b = ls_count
  kBlockOutside,     // a = block's start in the event, b = length
  kBlockCut,         // truncated: a = block's start
  kBlockShort,       // a = block length in words
  kUnknownHardware,  // a = hardware type
  kInfoSize,         // a = info words
  kAdcSize,          // a = ADC words
  kBlockSpan,        // a = bytes parsed, b = 2 x length
  kBlockPastEvent,   // a = block's end in the event, b = length
  kHeaderLength,     // a = header_length, b = the one length and ADC data call for
  kEventLength,      // a = where the blocks end, b = length
  kEventCut,         // truncated: a = bytes present, b = length
};

// Where each block of an intact event lies and whether the file carries its
// version word.
struct BlockPlace {
  uint32_t offset;  // from the event's first byte
  bool hasVersion;
};

struct EventCheck {
  Verdict verdict = Verdict::kDamaged;
  Damage damage = Damage::kNone;
  int block = -1;  // the block the damage is in, or -1
  int64_t a = 0;
  int64_t b = 0;
  uint32_t length = 0;  // the event's length field, once read
  int blocks = 0;       // ls_count, once read
};

// The event header's own bounds, from its first 44 bytes: ls_count 0 to 200
// and a length that such blocks can fill. `available` may be less than 44.
EventCheck checkEventHeader(const uint8_t* bytes, size_t available);

// The whole event at `bytes`, of which `available` bytes are present (the
// rest lies beyond the end of the input). `places`, when not null, receives
// the blocks of an intact event (room for 200).
EventCheck checkEvent(const uint8_t* bytes, size_t available, BlockPlace* places);

// One clause for messages, such as "block 2 is of unknown hardware type 5".
std::string describe(const EventCheck& check);

// A quick test whether an event could start at `bytes`: false rules it out,
// true means checkEvent() must decide.
bool mayStartEvent(const uint8_t* bytes, size_t available);

}  // namespace run_detail
}  // namespace quarvel

#endif  // QUARVEL_RUN_EVENT_CHECK_INTERNAL_H
