// The layout of a station block: which blocks carry the version word, the
// special German block, and the sizes of the info block and the ADC data
// that follow from a block's lengths. Reader and writer both work from these
// rules, so that what one writes the other reads back.
#ifndef QUARVEL_FORMAT_BLOCK_LAYOUT_H
#define QUARVEL_FORMAT_BLOCK_LAYOUT_H

#include "format/kovo_format.h"

namespace quarvel::format {

// Fixed words of a block: 14 in a file without the version word, 15 with it
// and always 15 in memory, where the version word has its place.
constexpr int kFixedWordsWithoutVersion = 14;
constexpr int kFixedWordsInMemory = 15;

// header_length counts the words from itself (the fourth word) up to the
// first ADC word.
constexpr int kWordsBeforeHeaderLength = 3;

// header_length from which a German or a Dutch block carries the version
// word; older blocks of these types have none.
constexpr int kGermanVersionHeaderLength = 24;
constexpr int kDutchVersionHeaderLength = 31;

// Fixed words a block has in the file.
constexpr int fixedWordsInFile(bool versionWord) {
  return versionWord ? kFixedWordsInMemory : kFixedWordsWithoutVersion;
}

// header_length of a block with `infoWords` info words.
constexpr int headerLengthFor(bool versionWord, int infoWords) {
  return fixedWordsInFile(versionWord) - kWordsBeforeHeaderLength + infoWords;
}

// The special German block, sent by test software: hardware type 3, LSID 22,
// hardware version 1 and length 16. It carries the version word and one
// further word, but no info block and no ADC data, whatever header_length says.
constexpr bool isSpecialGermanBlock(int hwType, int lsid, int hwVersion, int lengthWords) {
  return hwType == LS_HWDU && lengthWords == 16 && lsid == 22 && hwVersion == 1;
}

inline bool isSpecialGermanBlock(const EVENTBODY* block) {
  return isSpecialGermanBlock(lsIdHardwareType(block->LS_id), lsIdStation(block->LS_id),
                              lsIdHardwareVersion(block->LS_id), block->length);
}

// Whether a block of `hwType` with `headerLength` carries the version word,
// the special German block aside: German and Dutch blocks from their minimum
// header_length on, French and dummy blocks always, unknown types never.
constexpr bool hasVersionWord(int hwType, int headerLength) {
  switch (hwType) {
    case LS_HWDU:
      return headerLength >= kGermanVersionHeaderLength;
    case LS_HWNL:
      return headerLength >= kDutchVersionHeaderLength;
    case LS_HWFR:
    case LS_OSPA:
      return true;
    default:
      return false;
  }
}

// The fewest info words with which a block of `hwType` carries the version
// word: 12 German, 19 Dutch, none for the types that always carry it.
constexpr int minimumInfoWordsWithVersion(int hwType) {
  const int fixed = headerLengthFor(true, 0);
  switch (hwType) {
    case LS_HWDU:
      return kGermanVersionHeaderLength - fixed;
    case LS_HWNL:
      return kDutchVersionHeaderLength - fixed;
    default:
      return 0;
  }
}

inline bool blockHasVersionWord(const EVENTBODY* block) {
  return isSpecialGermanBlock(block) ||
         hasVersionWord(lsIdHardwareType(block->LS_id), block->header_length);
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

// Info words of `block` by its header_length: 0 for no block and for the
// special German block, negative when header_length is too small.
inline int infoWordsOf(const EVENTBODY* block) {
  if (block == nullptr || isSpecialGermanBlock(block)) return 0;
  return block->header_length - headerLengthFor(blockHasVersionWord(block), 0);
}

// Bytes of ADC data of `block` by its lengths: 0 for no block and for the
// special German block.
inline int adcBytesOf(const EVENTBODY* block) {
  if (block == nullptr || isSpecialGermanBlock(block)) return 0;
  return (block->length - infoWordsOf(block)) * 2 -
         2 * fixedWordsInFile(blockHasVersionWord(block));
}

}  // namespace quarvel::format

#endif  // QUARVEL_FORMAT_BLOCK_LAYOUT_H
