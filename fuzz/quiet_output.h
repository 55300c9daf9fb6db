// Fuzz targets: the library's diagnostics are built at every log level but
// land nowhere. std::cout and std::cerr (and with them the log streams, which
// take std::cout's buffer) write into a buffer that discards its contents
// without a system call; libFuzzer and the sanitizers report through their
// own handles on the process's standard error.
#ifndef QUARVEL_FUZZ_QUIET_OUTPUT_H
#define QUARVEL_FUZZ_QUIET_OUTPUT_H

#include <cstdio>
#include <iostream>
#include <streambuf>

namespace fuzzsupport {

// Accepts everything and keeps nothing: a small put area that is reset
// whenever it is full.
class DiscardingBuffer : public std::streambuf {
 public:
  DiscardingBuffer() { setp(area_, area_ + sizeof(area_)); }

 protected:
  int_type overflow(int_type c) override {
    setp(area_, area_ + sizeof(area_));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }

 private:
  char area_[256];
};

// Sends std::cout and std::cerr into the discarding buffer, and the C
// standard output (written by no log line, but by a few of the library's
// prints) to /dev/null. Call once, before the log level connects the streams.
inline void quietOutput() {
  static DiscardingBuffer discard;
  std::cout.rdbuf(&discard);
  std::cerr.rdbuf(&discard);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::clearerr(stdout);
}

}  // namespace fuzzsupport

#endif  // QUARVEL_FUZZ_QUIET_OUTPUT_H
