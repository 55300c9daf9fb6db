// The layout rules of a station block that both the event class and the
// reader need: which blocks carry the version word in the file, the special
// German block, and how many words a block takes in memory. Not part of the
// public API.
#ifndef QUARVEL_READER_BLOCK_LAYOUT_INTERNAL_H
#define QUARVEL_READER_BLOCK_LAYOUT_INTERNAL_H

#include "reader/kovo_format.h"

namespace quarvel_internal {

// Fixed words of a block in memory: 14 from the file plus the version word.
constexpr int kFixedWordsInMemory = 15;

// The special German block: HWTYPE 3, length 16, LSID 22, HWVERSION 1.
inline bool isSpecialGermanBlock(const EVENTBODY* block) {
  return lsIdHardwareType(block->LS_id) == LS_HWDU && block->length == 16 &&
         lsIdStation(block->LS_id) == 22 && lsIdHardwareVersion(block->LS_id) == 1;
}

// Whether `block` carries the version word in the file, decided from its
// hardware type, header_length and the special German block.
inline bool blockHasVersionWord(const EVENTBODY* block) {
  if (isSpecialGermanBlock(block)) return true;
  switch (lsIdHardwareType(block->LS_id)) {
    case LS_HWDU:
      return block->header_length >= 24;
    case LS_HWNL:
      return block->header_length >= 31;
    case LS_HWFR:
    case LS_OSPA:
      return true;
    default:
      return false;
  }
}

// Words `block` takes in memory. `length` counts the words in the file; a
// block without the version word there has it added in memory, and every
// block in memory has at least the fixed part. The reader keeps this many
// words of every block inside its buffer, a copy of a block holds this many,
// and nothing reads a block beyond them.
inline int blockWordsInMemory(const EVENTBODY* block) {
  const int words = block->length + (blockHasVersionWord(block) ? 0 : 1);
  return words > kFixedWordsInMemory ? words : kFixedWordsInMemory;
}

}  // namespace quarvel_internal

#endif  // QUARVEL_READER_BLOCK_LAYOUT_INTERNAL_H
