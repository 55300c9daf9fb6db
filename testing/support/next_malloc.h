// For tests that replace malloc(): the malloc() the process would have used
// otherwise (the C library's, or the sanitizer's), to pass calls on to.
#ifndef QUARVEL_TESTING_SUPPORT_NEXT_MALLOC_H
#define QUARVEL_TESTING_SUPPORT_NEXT_MALLOC_H

#include <dlfcn.h>

#include <cstddef>

namespace testsupport {

// Passes the call on to the next malloc(), looked up on the first call.
// dlsym() may allocate while it looks it up; those calls get blocks of a
// small static arena. Not instrumented: under AddressSanitizer the runtime
// calls malloc() while it sets itself up, before the shadow memory that
// instrumented code checks exists.
__attribute__((no_sanitize("address", "undefined"))) inline void* nextMalloc(size_t size) {
  static void* (*next)(size_t) = nullptr;
  static bool resolving = false;
  alignas(16) static unsigned char arena[8192];
  static size_t used = 0;
  if (next == nullptr) {
    if (resolving) {
      const size_t rounded = (size + 15) & ~size_t{15};
      if (used + rounded > sizeof(arena)) return nullptr;
      void* block = arena + used;
      used += rounded;
      return block;
    }
    resolving = true;
    next = reinterpret_cast<void* (*)(size_t)>(dlsym(RTLD_NEXT, "malloc"));
    resolving = false;
  }
  return next(size);
}

}  // namespace testsupport

#endif  // QUARVEL_TESTING_SUPPORT_NEXT_MALLOC_H
