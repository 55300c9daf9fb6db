// Allocation failures on demand. Linking quarvel_allocfaults replaces
// malloc() in the test executable, with or without the sanitizers: every call
// goes on to the malloc() the process would have used otherwise (the C
// library's, or the sanitizer's) unless one of the rules below makes it fail.
#ifndef QUARVEL_TESTING_SUPPORT_ALLOC_FAULTS_H
#define QUARVEL_TESTING_SUPPORT_ALLOC_FAULTS_H

#include <cstddef>

namespace testsupport {

// While it lives, the next malloc() of exactly `size` bytes, from any
// caller, returns null; later ones of that size succeed again.
class FailingMallocOfSize {
 public:
  explicit FailingMallocOfSize(size_t size);
  ~FailingMallocOfSize();
  FailingMallocOfSize(const FailingMallocOfSize&) = delete;
  FailingMallocOfSize& operator=(const FailingMallocOfSize&) = delete;

  // Whether a call has failed since the scope began.
  bool failed() const;
};

// Counts the malloc() calls made from the code of libquarvel.so, and makes
// the one numbered `failing` fail (counted from 1; 0 fails none). The
// allocations of the C++ runtime, the C library and the test itself are
// neither counted nor failed.
class LibraryMallocs {
 public:
  // Finds the library's code among the loaded objects; false if it is not
  // loaded (the test then links the library statically).
  static bool findLibrary();
  // Starts counting from 0 with the call numbered `failing` failing.
  static void start(long failing);
  // Stops counting; calls() and failedSize() keep their values.
  static void stop();
  // Library calls since start(), and the number of the one that fails.
  static long calls();
  static long failing();
  // What the failing call asked for; 0 until it has happened.
  static size_t failedSize();
};

}  // namespace testsupport

#endif  // QUARVEL_TESTING_SUPPORT_ALLOC_FAULTS_H
