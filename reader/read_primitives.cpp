// The one bounded primitive through which the reader takes bytes from the
// event file, the checks around it, and the layout of a station block.
#include <cstdio>
#include <iostream>

#include "reader/reader_internal.h"
#include "reader/reader_state.h"

namespace quarvel_internal {

bool eventFileIsOpen(const char* function) {
  if (eventFile != nullptr && freadfunc != nullptr && fseekfunc != nullptr &&
      ftellfunc != nullptr && feoffunc != nullptr) {
    return true;
  }
  std::cerr << "quarvel - " << function << "() - no kovo event file open!" << std::endl;
  return false;
}

bool readField(void* destination, size_t bytes) {
  return freadfunc(destination, bytes, 1, eventFile) == 1;
}

void reportShortRead(const char* function, const char* streamErrorText) {
  if (std::ferror(eventFile) == 0 && feoffunc(eventFile) != 0) {
    std::cerr << "quarvel - " << function << "() - reached end of file " << std::endl;
  } else {
    std::cerr << streamErrorText << std::endl;
  }
}

int infoShortsOf(const EVENTBODY* block) {
  if (block == nullptr) return 0;
  // The special German block stores no info block, whatever header_length
  // claims; a size taken from it would describe memory of other blocks.
  if (isSpecialGermanBlock(block)) return 0;
  const int size = 2 * block->header_length - 24 + (blockHasVersionWord(block) ? 0 : 2);
  return size / 2;
}

namespace {

// Bytes in front of the info block of `block` in the file.
int fixedBytesOf(const EVENTBODY* block) {
  return blockHasVersionWord(block) ? 2 * kFixedWordsInMemory : 2 * kFixedWordsInMemory - 2;
}

}  // namespace

int adcBytesOf(const EVENTBODY* block) {
  if (block == nullptr) return 0;
  // The special German block stores no ADC data, whatever its length says.
  if (isSpecialGermanBlock(block)) return 0;
  return (block->length - infoShortsOf(block)) * 2 - fixedBytesOf(block);
}

}  // namespace quarvel_internal
