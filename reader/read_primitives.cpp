// The one bounded primitive through which the reader takes bytes from the
// event file, and the checks around it.
#include <cstdio>

#include "reader/reader_internal.h"
#include "reader/reader_state.h"

namespace quarvel_internal {

bool eventFileIsOpen(const quarvel_diag::Origin& origin) {
  if (eventFile != nullptr && freadfunc != nullptr && fseekfunc != nullptr &&
      ftellfunc != nullptr && feoffunc != nullptr) {
    return true;
  }
  quarvel_diag::ErrorLine(origin) << "no kovo event file open!";
  return false;
}

bool readField(void* destination, size_t bytes, const ReadContext& context) {
  if (freadfunc(destination, bytes, 1, eventFile) == 1) return true;
  if (std::ferror(eventFile) == 0 && feoffunc(eventFile) != 0) {
    quarvel_diag::ErrorLine(context.origin) << "reached end of file ";
  } else {
    quarvel_diag::ErrorLine(context.origin) << context.streamError;
  }
  return false;
}

}  // namespace quarvel_internal
