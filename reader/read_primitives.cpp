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

void reportShortRead(const char* function, const char* streamErrorText) {
  if (std::ferror(eventFile) == 0 && feoffunc(eventFile) != 0) {
    std::cerr << "quarvel - " << function << "() - reached end of file " << std::endl;
  } else {
    std::cerr << streamErrorText << std::endl;
  }
}

}  // namespace quarvel_internal
