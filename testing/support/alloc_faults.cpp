#include "testing/support/alloc_faults.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstring>

namespace {

// The state malloc() consults; plain data, so that reading it allocates
// nothing.
struct State {
  size_t failingSize = 0;  // 0 for no size rule
  bool sizeFailed = false;
  uintptr_t libraryBegin = 0;
  uintptr_t libraryEnd = 0;
  bool counting = false;
  long libraryCalls = 0;
  long failingCall = 0;
  size_t failedSize = 0;
};
State state;

// The malloc() the process would have used otherwise, looked up on the
// first call. dlsym() may allocate while it looks it up; those calls get
// blocks of a small static arena.
__attribute__((no_sanitize("address", "undefined"))) void* nextMalloc(size_t size) {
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

int findLibraryCode(dl_phdr_info* info, size_t, void*) {
  if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libquarvel.so") == nullptr) {
    return 0;
  }
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    state.libraryBegin = info->dlpi_addr + segment.p_vaddr;
    state.libraryEnd = state.libraryBegin + segment.p_memsz;
  }
  return 1;
}

}  // namespace

// Not instrumented: under AddressSanitizer the runtime calls malloc() while
// it sets itself up, before the shadow memory that instrumented code checks
// exists.
extern "C" __attribute__((no_sanitize("address", "undefined"))) void* malloc(size_t size) {
  if (state.failingSize != 0 && size == state.failingSize) {
    state.failingSize = 0;
    state.sizeFailed = true;
    return nullptr;
  }
  if (state.counting) {
    const auto caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    if (caller >= state.libraryBegin && caller < state.libraryEnd &&
        ++state.libraryCalls == state.failingCall) {
      state.failedSize = size;
      return nullptr;
    }
  }
  return nextMalloc(size);
}

namespace testsupport {

FailingMallocOfSize::FailingMallocOfSize(size_t size) {
  state.sizeFailed = false;
  state.failingSize = size;
}

FailingMallocOfSize::~FailingMallocOfSize() { state.failingSize = 0; }

bool FailingMallocOfSize::failed() const { return state.sizeFailed; }

bool LibraryMallocs::findLibrary() {
  if (state.libraryBegin == 0) dl_iterate_phdr(findLibraryCode, nullptr);
  return state.libraryBegin < state.libraryEnd;
}

void LibraryMallocs::start(long failing) {
  state.libraryCalls = 0;
  state.failingCall = failing;
  state.failedSize = 0;
  state.counting = true;
}

void LibraryMallocs::stop() { state.counting = false; }

long LibraryMallocs::calls() { return state.libraryCalls; }

long LibraryMallocs::failing() { return state.failingCall; }

size_t LibraryMallocs::failedSize() { return state.failedSize; }

}  // namespace testsupport
