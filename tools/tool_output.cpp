#include "tools/tool_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "reader/quarvel.h"
#include "tools/exit_status.h"
#include "tools/progress_bar.h"

namespace quarvel_tool {

namespace {

// Standard output written with write(2) directly, so that the reason of the
// first failed write is kept, as a stdio stream would not keep it.
class CheckedOutput : public std::streambuf {
 public:
  CheckedOutput() { setp(buffer_, buffer_ + sizeof buffer_); }
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const char* next = pbase();
    while (error_ == 0 && next < pptr()) {
      const ssize_t written = write(STDOUT_FILENO, next, static_cast<size_t>(pptr() - next));
      if (written < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      next += written;
    }
    // After a failure the rest is dropped: nothing more can reach the reader.
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ == 0;
  }

  char buffer_[1 << 16];
  int error_ = 0;
};

CheckedOutput& checkedOutput() {
  static CheckedOutput buffer;
  return buffer;
}

std::streambuf* savedOutBuffer = nullptr;
std::streambuf* savedErrBuffer = nullptr;
bool diagnosticsShown = false;

// Streams without a buffer until takeOverStandardStreams gives them one;
// until then they discard what they get.
std::ostream& resultStream() {
  static std::ostream stream(nullptr);
  return stream;
}

std::ostream& errorStream() {
  static std::ostream stream(nullptr);
  return stream;
}

std::ostream& diagnosticsStream() {
  static std::ostream stream(nullptr);
  return stream;
}

}  // namespace

void takeOverStandardStreams() {
  // A closed pipe ends the tool at once and quietly, as it does the standard
  // tools, even when whoever started it ignored the signal.
  std::signal(SIGPIPE, SIG_DFL);
  // A file-size limit makes a write fail with EFBIG, reported and cleaned up
  // like a full disk, instead of ending the tool with a core dump.
  std::signal(SIGXFSZ, SIG_IGN);
  savedOutBuffer = std::cout.rdbuf();
  savedErrBuffer = std::cerr.rdbuf();
  resultStream().rdbuf(&checkedOutput());
  errorStream().rdbuf(savedErrBuffer);
  // The library's log streams stay disconnected until a level is set; what
  // it writes to std::cout or std::cerr directly goes nowhere.
  std::cout.rdbuf(nullptr);
  std::cerr.rdbuf(nullptr);
}

void restoreStandardStreams() {
  toolOut().flush();
  toolErr().flush();
  if (savedOutBuffer != nullptr) {
    std::cout.rdbuf(savedOutBuffer);
    std::cout.clear();
  }
  if (savedErrBuffer != nullptr) {
    std::cerr.rdbuf(savedErrBuffer);
    std::cerr.clear();
  }
}

bool standardOutputFailed() { return checkedOutput().error() != 0; }

int finishStandardOutput(int status) {
  toolOut().flush();
  int error = checkedOutput().error();
  // Some file systems report a failed write only when the file is closed.
  if (error == 0 && close(STDOUT_FILENO) != 0 && errno != EBADF && errno != EINTR) error = errno;
  if (error == 0) return status;
  // A reader that went away wants nothing more, not even a message.
  if (error != EPIPE) reportError("standard output", std::strerror(error));
  return kExitFailure;
}

bool namesStandardOutput(const std::string& path) {
  if (path == "-") return true;
  struct stat named;
  struct stat standard;
  return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &standard) == 0 &&
         named.st_dev == standard.st_dev && named.st_ino == standard.st_ino;
}

void showLibraryDiagnostics(int level) {
  // The log streams attach to whatever buffer std::cout has when the level
  // is set: here standard error.
  std::cout.rdbuf(savedErrBuffer);
  std::cout.clear();
  std::cerr.rdbuf(savedErrBuffer);
  std::cerr.clear();
  diagnosticsStream().rdbuf(savedErrBuffer);
  diagnosticsShown = true;
  setQuarvelLoglevel(level);
}

bool libraryDiagnosticsShown() { return diagnosticsShown; }

std::ostream& libraryDiagnostics() { return diagnosticsStream(); }

std::ostream& toolOut() { return resultStream(); }

std::ostream& toolErr() { return errorStream(); }

void reportError(const std::string& subject, const std::string& what) {
  eraseProgressBar();
  toolOut().flush();
  toolErr() << "quarvel: " << subject << ": " << what << std::endl;
}

}  // namespace quarvel_tool
