// The one bounded primitive through which the reader takes bytes from the
// event file, and the checks around it.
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

ShortRead classifyShortRead() {
  if (std::ferror(eventFile) != 0) return ShortRead::kStreamError;
  if (feoffunc(eventFile) != 0) return ShortRead::kEndOfFile;
  return ShortRead::kStreamError;
}

bool isSpecialGermanBlock(const EVENTBODY* block) {
  return lsIdHardwareType(block->LS_id) == LS_HWDU && block->length == 16 &&
         lsIdStation(block->LS_id) == 22 && lsIdHardwareVersion(block->LS_id) == 1;
}

bool blockHasVersionWord(const EVENTBODY* block) {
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

}  // namespace quarvel_internal
