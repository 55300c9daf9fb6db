#include "logging/llog.h"

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "logging/diagnostics_internal.h"

// The streams are constructed before, and destroyed after, every other static
// object of the library: the reader's global event may still log from its
// destructor at unload.
std::ostream llout0 __attribute__((init_priority(101))) (nullptr);
std::ostream llout1 __attribute__((init_priority(101))) (nullptr);
std::ostream llout2 __attribute__((init_priority(101))) (nullptr);
std::ostream llout3 __attribute__((init_priority(101))) (nullptr);

int lloglevel = 1;
bool llogWithTime = true;
int llogbufsize = 1024;
char* llogbuff = nullptr;
FILE* llogfd = nullptr;

namespace {

constexpr int kMinLevel = 0;
constexpr int kMaxLevel = 3;
constexpr int kMinBufSize = 256;
constexpr int kMaxBufSize = 1048575;
constexpr int kDefaultBufSize = 1024;

std::ostream* const kStreams[] = {&llout0, &llout1, &llout2, &llout3};

// The bytes llogbuff was allocated with; llogbufsize is exported and may
// have been changed since.
size_t llogbuffBytes = 0;

// The numbers of these lines are decimal whatever base the program left on
// std::cout or std::cerr, and the program's format settings stay untouched.
// They are written piece by piece, without building the line first: one of
// them reports that memory has run out.
using quarvel_diag::decimal;
using quarvel_diag::Origin;

// "llog - initLog() : ".
constexpr Origin kInitLog("initLog", "() : ", "llog - ");

// Starts an error line about the line buffer: "{time} - {function} - ".
std::ostream& bufferError(const char* function) {
  return std::cerr << JDtoString(0) << Origin(function, " - ", " - ");
}

}  // namespace

void initLLogLevel(int level) {
  if (level < kMinLevel || level > kMaxLevel) {
    std::cerr << kInitLog << "log level " << decimal(level) << " out of range! ("
              << decimal(kMinLevel) << " level " << decimal(kMaxLevel)
              << ", kept level unchanged at " << decimal(lloglevel) << std::endl;
    return;
  }
  for (std::ostream* stream : kStreams) stream->rdbuf(nullptr);
  lloglevel = level;
  std::cout << kInitLog << "log level set to " << decimal(level) << std::endl;
  for (int i = level; i >= 0; --i) kStreams[i]->rdbuf(std::cout.rdbuf());
}

void initLLogFile(FILE* file) {
  llogfd = file;
  if (file != nullptr) {
    std::cout << "set logfile handle => logging via logfile enabled" << std::endl;
  } else {
    std::cout << "logfile set NULL => logging via logfile switched off!!" << std::endl;
  }
}

void initLLogPrintTime(int flag) { llogWithTime = (flag == 0); }

void initLLogBuf() {
  std::free(llogbuff);
  llogbuffBytes = 0;
  llogbuff = static_cast<char*>(std::malloc(static_cast<size_t>(llogbufsize) + 1));
  if (llogbuff != nullptr) {
    llogbuffBytes = static_cast<size_t>(llogbufsize) + 1;
    std::cout << "Initialized logbuffer of size " << decimal(llogbufsize) << " bytes\n"
              << std::endl;
  } else {
    bufferError("initLLogBuf") << "malloc of " << decimal(llogbufsize)
                               << " bytes for logbuffer failed!" << std::endl;
  }
}

void initLLogLogBufSize(int size) {
  if (size >= kMinBufSize && size <= kMaxBufSize) {
    llogbufsize = size;
  } else {
    llogbufsize = kDefaultBufSize;
    bufferError("initLLogLogBufSize")
        << "invalid size of buffer: " << decimal(size)
        << ", allowed values are [256, 1048576[. Set bufsize = 1024" << std::endl;
  }
  initLLogBuf();
}

void llout(const char* format, ...) {
  // A size written to llogbufsize directly takes effect here; formatting
  // into the old buffer with the new size could write past its end.
  const size_t capacity = static_cast<size_t>(llogbufsize) + 1;
  if (llogbuff == nullptr || llogbuffBytes != capacity) initLLogBuf();
  // Without a line buffer there is nowhere to format into; the allocation
  // failure has already been reported, so the line is dropped.
  if (llogbuff == nullptr || format == nullptr) return;

  // A buffer of no bytes (llogbufsize written as -1) holds no text at all:
  // every line is too long for it and is refused below.
  int used = 0;
  if (capacity > 0) llogbuff[0] = '\0';
  if (llogWithTime) {
    const int now = static_cast<int>(std::time(nullptr));
    used = std::snprintf(llogbuff, capacity, "[%s,%d] - ", JDtoString(0), now);
    if (used < 0) used = 0;
  }
  // Without room behind the prefix the text is only measured.
  const bool room = static_cast<size_t>(used) < capacity;
  va_list args;
  va_start(args, format);
  int textLength =
      std::vsnprintf(room ? llogbuff + used : nullptr, room ? capacity - used : 0, format, args);
  va_end(args);
  if (textLength < 0) textLength = 0;
  if (static_cast<long>(used) + textLength > llogbufsize) {
    bufferError("llout") << "length of string exceeds log buffer, memory overwritten!!!. Please "
                            "make sure not to exceed set length of "
                         << decimal(llogbufsize) << " or init with higher values!" << std::endl;
    return;
  }

  if (lloglevel >= kMinLevel && lloglevel <= kMaxLevel) {
    *kStreams[lloglevel] << llogbuff;
  } else {
    std::cerr << Origin("llout", " - ", "") << "unknown loglevel : " << decimal(lloglevel)
              << std::endl;
  }
  if (llogfd != nullptr) std::fputs(llogbuff, llogfd);
}

void llog(int level, std::string text) {
  if (level <= lloglevel) std::cout << text;
}

char* JDtoString(long seconds) {
  static char buffer[256];
  std::time_t when = (seconds == 0) ? std::time(nullptr) : static_cast<std::time_t>(seconds);
  const std::tm* local = std::localtime(&when);
  if (local == nullptr || std::strftime(buffer, 14, "%y%m%d_%H%M%S", local) == 0) buffer[0] = '\0';
  return buffer;
}
