// I/O faults on demand: stands between the reader and the I/O functions its
// table holds, records every read, seek and position query, and spoils the
// one numbered `faultAt`: it fails, leaving the stream's error indicator set
// as a device error would, or (a read) comes back short, as if the file
// ended there.
#ifndef QUARVEL_TESTING_SUPPORT_IO_FAULTS_H
#define QUARVEL_TESTING_SUPPORT_IO_FAULTS_H

#include <cstdio>
#include <vector>

#include "reader/quarvel.h"

namespace testsupport {

enum class IoCall { kRead, kSeek, kTell };
enum class IoFault { kFail, kShort };

inline const char* ioCallName(IoCall call) {
  switch (call) {
    case IoCall::kRead:
      return "read";
    case IoCall::kSeek:
      return "seek";
    case IoCall::kTell:
      return "position query";
  }
  return "?";
}

class IoFaults {
 public:
  // Stands in front of the functions the table holds now (the reader's open
  // selects them anew, so this comes after it). Calls are numbered from 1;
  // with `readsOnly` only reads are numbered. 0 spoils none.
  static void install(long faultAt, IoFault fault = IoFault::kFail, bool readsOnly = false) {
    if (freadfunc != read) nextRead = freadfunc;
    if (fseekfunc != seek) nextSeek = fseekfunc;
    if (ftellfunc != tell) nextTell = ftellfunc;
    if (feoffunc != eof) nextEof = feoffunc;
    faultAt_ = faultAt;
    fault_ = fault;
    readsOnly_ = readsOnly;
    numbered_ = 0;
    calls_.clear();
    cutHere_ = false;
    freadfunc = read;
    fseekfunc = seek;
    ftellfunc = tell;
    feoffunc = eof;
  }
  // The read numbered `nthRead` fails.
  static void failRead(long nthRead) { install(nthRead, IoFault::kFail, true); }

  // Every call since install(), oldest first.
  static const std::vector<IoCall>& calls() { return calls_; }

 private:
  static bool spoils(IoCall call) {
    calls_.push_back(call);
    if (readsOnly_ && call != IoCall::kRead) return false;
    return ++numbered_ == faultAt_;
  }

  static size_t read(void* destination, size_t size, size_t count, FILE* file) {
    cutHere_ = false;
    if (!spoils(IoCall::kRead)) return nextRead(destination, size, count, file);
    if (fault_ == IoFault::kFail) {
      // Writing to a stream opened for reading sets its error indicator.
      std::fputc(0, file);
      return 0;
    }
    // Half of what was asked for arrives, then the file seems to end.
    const size_t part = size * count / 2;
    if (part > 0) nextRead(destination, part, 1, file);
    cutHere_ = true;
    return part / size;
  }
  static int seek(FILE* file, long offset, int origin) {
    cutHere_ = false;
    if (spoils(IoCall::kSeek)) return -1;
    return nextSeek(file, offset, origin);
  }
  static long tell(FILE* file) {
    if (spoils(IoCall::kTell)) return -1;
    return nextTell(file);
  }
  // A short read leaves the file looking as if it ended there, until the
  // next read or seek.
  static int eof(FILE* file) { return cutHere_ ? 1 : nextEof(file); }

  static inline size_t (*nextRead)(void*, size_t, size_t, FILE*) = nullptr;
  static inline int (*nextSeek)(FILE*, long, int) = nullptr;
  static inline long (*nextTell)(FILE*) = nullptr;
  static inline int (*nextEof)(FILE*) = nullptr;
  static inline long faultAt_ = 0;
  static inline IoFault fault_ = IoFault::kFail;
  static inline bool readsOnly_ = false;
  static inline long numbered_ = 0;
  static inline std::vector<IoCall> calls_;
  static inline bool cutHere_ = false;
};

}  // namespace testsupport

#endif  // QUARVEL_TESTING_SUPPORT_IO_FAULTS_H
