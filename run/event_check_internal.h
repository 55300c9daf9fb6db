// Whether the bytes at a position hold an event, without building anything,
// at two levels. Readable: what the reader needs to read the event the way
// its lengths lay it out: the header's bounds, every block at least its
// fixed words long, with info and ADC sizes the reader takes, filling
// exactly its length, the blocks chained inside the event and ending where
// its length says. Intact: readable, and every block of known hardware with
// a header_length that agrees with its length and ADC data. A sequential
// walk takes readable events; resync and a range's start take intact ones
// only, so that garbage is never taken for an event. Shared by the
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

// kReadable: readable but not intact; the damage fields name the first
// strict clause it breaks.
enum class Verdict { kIntact, kReadable, kTruncated, kDamaged };

// What is wrong; the numbers say with what.
enum class Damage {
  kNone,
  kHeaderCut,        // truncated: fewer than 44 bytes
  kLsCount,          // a = ls_count
  kLengthBounds,     // a = length, b = ls_count
  kBlockOutside,     // a = block's start in the event, b = length
  kBlockCut,         // truncated: a = block's start
  kBlockShort,       // a = block length in words
  kUnknownHardware,  // a = hardware type (readable, not intact)
  kInfoSize,         // a = info words
  kAdcSize,          // a = ADC words
  kBlockSpan,        // a = bytes parsed, b = 2 x length
  kBlockPastEvent,   // a = block's end in the event, b = length
  kHeaderLength,     // a = header_length, b = the one length and ADC data call for
                     // (readable, not intact)
  kEventLength,      // a = where the blocks end, b = length
  kEventCut,         // truncated: a = bytes present, b = length
};

// Where each block of a readable event lies and whether the file carries its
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
// the blocks of a readable event (room for 200).
EventCheck checkEvent(const uint8_t* bytes, size_t available, BlockPlace* places);

// One clause for messages, such as "block 2 is of unknown hardware type 5".
std::string describe(const EventCheck& check);

// Whether the verdict lets a sequential walk take the event.
constexpr bool isReadable(Verdict verdict) {
  return verdict == Verdict::kIntact || verdict == Verdict::kReadable;
}

// Bytes mayStartEvent() looks at: the event header and a block's fixed fields.
constexpr size_t kStartTestBytes = kEventHeaderBytes + kBlockFixedBytes;

// A quick test whether an intact event could start at `bytes`: false rules
// it out, true means checkEvent() must decide. It reads at most
// kStartTestBytes; with fewer available it rules out every event with blocks.
bool mayStartEvent(const uint8_t* bytes, size_t available);

}  // namespace run_detail
}  // namespace quarvel

#endif  // QUARVEL_RUN_EVENT_CHECK_INTERNAL_H
