// Helpers for tests of the reader: scopes that set a log level, autoRead or
// an I/O function for one test and put the previous state back afterwards.
#ifndef QUARVEL_TESTING_SUPPORT_READER_SCOPE_H
#define QUARVEL_TESTING_SUPPORT_READER_SCOPE_H

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "logging/llog.h"
#include "reader/quarvel.h"

namespace testsupport {

// Sets the log level (its confirmation line goes to the real standard
// output) and restores level, stream connections and stream format flags.
class LogLevelScope {
 public:
  explicit LogLevelScope(int level) : level_(lloglevel) {
    for (int i = 0; i < 4; ++i) {
      buffers_[i] = streams()[i]->rdbuf();
      flags_[i] = streams()[i]->flags();
    }
    setQuarvelLoglevel(level);
  }
  ~LogLevelScope() {
    for (int i = 0; i < 4; ++i) {
      streams()[i]->rdbuf(buffers_[i]);
      streams()[i]->flags(flags_[i]);
    }
    lloglevel = level_;
  }
  LogLevelScope(const LogLevelScope&) = delete;
  LogLevelScope& operator=(const LogLevelScope&) = delete;

 private:
  static std::ostream* const* streams() {
    static std::ostream* const all[] = {&llout0, &llout1, &llout2, &llout3};
    return all;
  }
  int level_;
  std::streambuf* buffers_[4];
  std::ios_base::fmtflags flags_[4];
};

// Sets autoRead for one test.
class AutoReadScope {
 public:
  explicit AutoReadScope(bool on) : saved_(autoRead) { autoRead = on; }
  ~AutoReadScope() { autoRead = saved_; }
  AutoReadScope(const AutoReadScope&) = delete;
  AutoReadScope& operator=(const AutoReadScope&) = delete;

 private:
  bool saved_;
};

// Closes the event file and restores the standard I/O functions when the
// test ends, whatever it did in between.
class ReaderCleanup {
 public:
  ReaderCleanup() = default;
  ~ReaderCleanup() {
    if (eventFile != nullptr) std::clearerr(eventFile);
    closeKovoEventFile();
    fopenfunc = std::fopen;
    freadfunc = std::fread;
    fseekfunc = std::fseek;
    ftellfunc = std::ftell;
    feoffunc = std::feof;
  }
  ReaderCleanup(const ReaderCleanup&) = delete;
  ReaderCleanup& operator=(const ReaderCleanup&) = delete;
};

// The lines of `text` that contain `piece`.
inline std::vector<std::string> linesWith(const std::vector<std::string>& all,
                                          const std::string& piece) {
  std::vector<std::string> found;
  for (const std::string& line : all) {
    if (line.find(piece) != std::string::npos) found.push_back(line);
  }
  return found;
}

}  // namespace testsupport

#endif  // QUARVEL_TESTING_SUPPORT_READER_SCOPE_H
