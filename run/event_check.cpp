// Whether an event is readable and intact, decided by the reader's layout
// and consistency rules.
#include "run/event_check_internal.h"

#include <cstring>

#include "format/block_layout.h"
#include "format/hardware_types.h"
#include "format/info_words.h"
#include "format/trigger_bits.h"
#include "reader/record_rules_internal.h"

namespace quarvel {
namespace run_detail {

namespace {

// The most that a block's 16-bit length can say, in words of 2 bytes.
constexpr int64_t kLargestBlockWords = 65535;
constexpr int64_t kSizeLimitWords = INFO_SIZE_MAX;
constexpr int64_t kFixedWords = 14;
constexpr int64_t kSpecialGermanBytes = 32;

// Copied rather than read through a cast pointer, since an event can begin at an odd address. The
// bytes are taken in the machine's own order.
int32_t load32(const uint8_t* p) {
  int32_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

uint16_t load16(const uint8_t* p) {
  uint16_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

// Works on a copy: the length and block count read so far go into the result, and the caller's own
// check stays intact for the blocks still to come.
EventCheck damaged(EventCheck check, Damage damage, int block, int64_t a, int64_t b = 0) {
  check.verdict = Verdict::kDamaged;
  check.damage = damage;
  check.block = block;
  check.a = a;
  check.b = b;
  return check;
}

EventCheck truncated(EventCheck check, Damage damage, int block, int64_t a, int64_t b = 0) {
  EventCheck result = damaged(check, damage, block, a, b);
  result.verdict = Verdict::kTruncated;
  return result;
}

// Two blocks need 44 + 56 = 100 bytes at least and 44 + 262140 = 262184 at most; no blocks means
// exactly 44. The lower bound also refuses negative lengths.
bool lengthFitsBlocks(int64_t length, int64_t blocks) {
  return length >= static_cast<int64_t>(kEventHeaderBytes) + blocks * 2 * kFixedWords &&
         length <= static_cast<int64_t>(kEventHeaderBytes) + blocks * 2 * kLargestBlockWords &&
         length % 2 == 0;
}

}  // namespace

EventCheck checkEventHeader(const uint8_t* bytes, size_t available) {
  EventCheck check;
  if (available < kEventHeaderBytes) {
    return truncated(check, Damage::kHeaderCut, -1, static_cast<int64_t>(available));
  }
  const int32_t length = load32(bytes);
  const int32_t blocks = load32(bytes + 40);
  // Bounded before use: the count scales the length limits below and later indexes the places
  // array, which has room for 200.
  if (blocks < 0 || blocks > KOVO_MAX_STATIONS) {
    return damaged(check, Damage::kLsCount, -1, blocks);
  }
  check.blocks = blocks;
  if (!lengthFitsBlocks(length, blocks)) {
    return damaged(check, Damage::kLengthBounds, -1, length, blocks);
  }
  // Stored only after the bounds hold, so the cast cannot lose a sign or wrap; a refused length
  // leaves this field 0.
  check.length = static_cast<uint32_t>(length);
  check.verdict = Verdict::kIntact;
  return check;
}

// Follows the blocks by their lengths in one pass. A clause the reader needs ends the check at
// once, while a merely strict one is kept in `strict` and returned if all the rest holds. So
// unknown hardware in block 0 followed by a block 2 that is too short gives kBlockShort, not
// kUnknownHardware.
EventCheck checkEvent(const uint8_t* bytes, size_t available, BlockPlace* places) {
  EventCheck check = checkEventHeader(bytes, available);
  if (check.verdict != Verdict::kIntact) return check;
  const int64_t length = check.length;
  const int64_t present = static_cast<int64_t>(available);
  // The first strict clause a readable event breaks, if any.
  EventCheck strict = check;
  int64_t at = kEventHeaderBytes;
  for (int i = 0; i < check.blocks; ++i) {
    // The event's own length is asked before the bytes present, so a chain that contradicts itself
    // counts as damaged even where the file also ends. The difference matters to a resyncing walk,
    // which skips damage but stops at a truncated event.
    if (at + static_cast<int64_t>(kBlockFixedBytes) > length) {
      return damaged(check, Damage::kBlockOutside, i, at, length);
    }
    if (at + static_cast<int64_t>(kBlockFixedBytes) > present) {
      return truncated(check, Damage::kBlockCut, i, at);
    }
    // The fixed fields decide everything checked here; the version word, the
    // only field after them, is not consulted.
    EVENTBODY head;
    std::memset(&head, 0, sizeof(head));
    std::memcpy(&head, bytes + at, kBlockFixedBytes);
    const int64_t words = head.length;
    // Besides refusing short blocks, this makes `at` advance by at least 28 bytes per block.
    if (words < kFixedWords) return damaged(check, Damage::kBlockShort, i, words);
    if (at + 2 * words > length) {
      return damaged(check, Damage::kBlockPastEvent, i, at + 2 * words, length);
    }
    // The reader reads a block of unknown hardware by the same lengths, as
    // one without the version word.
    const int type = lsIdHardwareType(head.LS_id);
    if (!quarvel::format::isKnownHardwareType(type) && strict.verdict == Verdict::kIntact) {
      strict = damaged(check, Damage::kUnknownHardware, i, type);
      strict.verdict = Verdict::kReadable;
    }
    const bool hasVersion = quarvel::format::blockHasVersionWord(&head);
    int64_t span = kSpecialGermanBytes;
    // A special German block skips the size and header_length tests; its length alone places the
    // next block.
    if (!quarvel::format::isSpecialGermanBlock(&head)) {
      // Sizes the reader refuses.
      const int64_t info = quarvel::format::infoWordsOf(&head);
      if (info < 0 || info > kSizeLimitWords) return damaged(check, Damage::kInfoSize, i, info);
      int64_t adcWords = 0;
      // Without channels there is no ADC data to measure, and the count stays 0.
      if (head.channel_mask != 0) {
        adcWords = quarvel::format::adcBytesOf(&head) / 2;
        if (adcWords < 0 || adcWords > kSizeLimitWords) {
          return damaged(check, Damage::kAdcSize, i, adcWords);
        }
      }
      // A block whose parts do not fill its length is read by the reader
      // from another place than its length says the next block starts.
      span =
          static_cast<int64_t>(kBlockFixedBytes) + (hasVersion ? 2 : 0) + 2 * info + 2 * adcWords;
      // A length of 30 words is 60 bytes: 28 fixed, 2 for the version word, 10 info words and 5
      // ADC words fill it exactly.
      if (span != 2 * words) return damaged(check, Damage::kBlockSpan, i, span, 2 * words);
      const int64_t expected = quarvel_internal::expectedHeaderLength(
          head.length, quarvel_internal::consistentAdcBytes(head));
      // header_length does not decide where the next block starts, so a mismatch costs the event
      // its intact verdict but leaves it readable.
      if (expected != head.header_length && strict.verdict == Verdict::kIntact) {
        strict = damaged(check, Damage::kHeaderLength, i, head.header_length, expected);
        strict.verdict = Verdict::kReadable;
      }
    }
    // Asked after the fixed fields have been judged, so a block with bad fields is damaged even if
    // the file ends inside it.
    if (at + 2 * words > present) return truncated(check, Damage::kBlockCut, i, at);
    // Filled as the blocks pass, so entries may be written for an event that is then refused; use
    // them only with a readable verdict.
    if (places != nullptr) places[i] = BlockPlace{static_cast<uint32_t>(at), hasVersion};
    at += 2 * words;
  }
  // No block may end past the length, so a difference here means bytes left over: one block of 14
  // words ends at 72 in an event of length 100.
  if (at != length) return damaged(check, Damage::kEventLength, -1, at, length);
  return strict;
}

// Repeats a few of checkEvent()'s tests, on the header and first block only. A test added here
// must also be one that every intact event passes, or the scan would step over good events.
bool mayStartEvent(const uint8_t* bytes, size_t available) {
  if (available < kEventHeaderBytes) return false;
  const int32_t blocks = load32(bytes + 40);
  if (blocks < 0 || blocks > KOVO_MAX_STATIONS) return false;
  const int32_t length = load32(bytes);
  if (!lengthFitsBlocks(length, blocks)) return false;
  if (blocks == 0) return true;
  if (available < kEventHeaderBytes + kBlockFixedBytes) return false;
  const uint8_t* block = bytes + kEventHeaderBytes;
  const int64_t words = load16(block);
  return words >= kFixedWords && static_cast<int64_t>(kEventHeaderBytes) + 2 * words <= length &&
         quarvel::format::isKnownHardwareType(lsIdHardwareType(load16(block + 4)));
}

std::string describe(const EventCheck& check) {
  const std::string block = "block " + std::to_string(check.block);
  const std::string a = std::to_string(check.a);
  const std::string b = std::to_string(check.b);
  switch (check.damage) {
    case Damage::kNone:
      return "intact";
    case Damage::kHeaderCut:
      return "the file ends after " + a + " of the event header's 44 bytes";
    case Damage::kLsCount:
      return "ls_count " + a + " is outside 0 to 200";
    case Damage::kLengthBounds:
      return "length " + a + " cannot hold " + b + " station blocks";
    case Damage::kBlockOutside:
      return block + " would start at byte " + a + " of an event of length " + b;
    case Damage::kBlockCut:
      return "the file ends inside " + block;
    case Damage::kBlockShort:
      return block + " has length " + a + " words, fewer than its 14 fixed words";
    case Damage::kUnknownHardware:
      return block + " is of unknown hardware type " + a;
    case Damage::kInfoSize:
      return block + " has " + a + " info words, outside 0 to 65536";
    case Damage::kAdcSize:
      return block + " has " + a + " ADC words, outside 0 to 65536";
    case Damage::kBlockSpan:
      return block + " spans " + a + " bytes but its length says " + b;
    case Damage::kBlockPastEvent:
      return block + " ends at byte " + a + ", past the event's length " + b;
    case Damage::kHeaderLength:
      return block + " has header_length " + a + " where its length and ADC data call for " + b;
    case Damage::kEventLength:
      return "the station blocks end at byte " + a + " but the event's length is " + b;
    // checkEvent() reports kBlockCut; lookAt() in run/run.cpp turns that into this value and
    // supplies both numbers.
    case Damage::kEventCut:
      return "the file ends after " + a + " of the event's " + b + " bytes";
  }
  return "damaged";
}

}  // namespace run_detail
}  // namespace quarvel
