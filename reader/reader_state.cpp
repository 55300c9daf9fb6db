// The reader state, the I/O function table, opening and closing, and the
// library settings.
#include "reader/reader_state.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "logging/diagnostics_internal.h"
#include "logging/llog.h"
#include "reader/buffered_io.h"
#include "reader/event_reading.h"
#include "reader/file_header.h"
#include "reader/reader_internal.h"
#include "run/regular_file.h"

FILE* eventFile = nullptr;
std::string fullFileName;
std::string fileName;
bool autoRead = true;
kovo::kovo_file_header fileHeader = {};
bool fileHeaderRead = false;
int actEvtNumber = 1;
int actEvtTime = 0;
int runID = 1;
int fileID = 1;

FILE* (*fopenfunc)(const char*, const char*) = nullptr;
size_t (*freadfunc)(void*, size_t, size_t, FILE*) = nullptr;
int (*fseekfunc)(FILE*, long, int) = nullptr;
long (*ftellfunc)(FILE*) = nullptr;
int (*feoffunc)(FILE*) = nullptr;

kovo::KovoEvent actEvent;
bool actEventHeaderRead = false;
bool actEventDataRead = false;
bool actEventRead = false;
bool firstEvent = false;
long actEventBeginPos = 0;
long nextEventBeginPos = 0;

UINT16* evbody = nullptr;
EVENTBODY* evbodyp[KOVO_MAX_STATIONS] = {};
EVENTBODY* actEventbodyP = nullptr;
int actEventbodyIndex = 0;
bool firstEventbody = false;
bool actEventbodyHasVersion = false;

namespace {

using quarvel_diag::ErrorLine;
using quarvel_diag::LogLine;
using quarvel_diag::Origin;

constexpr Origin kOpenKovoEventFile("openKovoEventFile");
constexpr Origin kOpenKovoEventFileBare("openKovoEventFile", "() ");

bool bufferedRead = false;

constexpr int kQuarvelVersion = 20004;
constexpr const char* kQuarvelVersionString = "v02r00p04";

// Marks everything read from the file as no longer present, so that no
// getter reports the data of a file that is gone.
void forgetWhatWasRead() {
  fileHeaderRead = false;
  actEventHeaderRead = false;
  actEventDataRead = false;
  actEventRead = false;
  firstEvent = false;
}

}  // namespace

// Every reset of the reader state is in this file: the station blocks alone, what
// was read from the file, and everything at once.
namespace quarvel_internal {

void releaseEvbody() {
  for (EVENTBODY*& entry : evbodyp) entry = nullptr;
  std::free(evbody);
  evbody = nullptr;
  actEventDataRead = false;
  actEventbodyP = nullptr;
  actEventbodyIndex = 0;
  firstEventbody = false;
}

void resetReaderState() {
  forgetWhatWasRead();
  fileHeader = {};
  *actEvent.getEvent() = kovo::kovo_event{};
  actEventBeginPos = 0;
  nextEventBeginPos = 0;
  releaseEvbody();
  actEventbodyHasVersion = false;
}

}  // namespace quarvel_internal

void setQuarvelBufferedRead(bool on) {
  bufferedRead = on;
  if (on) {
    fopenfunc = fopen_buffered;
    freadfunc = fread_buffered;
    fseekfunc = fseek_buffered;
    ftellfunc = ftell_buffered;
    feoffunc = feof_buffered;
    llout0 << "setQuarvelBufferedRead - switched buffered reading ON" << std::endl;
  } else {
    fopenfunc = std::fopen;
    freadfunc = std::fread;
    fseekfunc = std::fseek;
    ftellfunc = std::ftell;
    feoffunc = std::feof;
    llout0 << "setQuarvelBufferedRead - switched buffered reading OFF" << std::endl;
  }
}

namespace {

// The stdio buffer of the event file the library opens with the standard
// functions: the many small field reads are served from it, and the file is
// read in large requests. One file is open at a time, so one buffer serves.
constexpr size_t kStdioBufferBytes = size_t{1} << 20;
char stdioBuffer[kStdioBufferBytes];

// Only while the table holds the standard functions: a program's own
// functions get the FILE exactly as they opened it.
void useLargeStdioBuffer() {
  if (fopenfunc == static_cast<FILE* (*)(const char*, const char*)>(std::fopen) &&
      freadfunc == static_cast<size_t (*)(void*, size_t, size_t, FILE*)>(std::fread)) {
    std::setvbuf(eventFile, stdioBuffer, _IOFBF, sizeof(stdioBuffer));
  }
}

}  // namespace

bool openKovoEventFile(const char* path) {
  LogLine(llout1, kOpenKovoEventFileBare) << "...";
  const char* shownPath = path != nullptr ? path : "";
  fullFileName = shownPath;
  setQuarvelBufferedRead(bufferedRead);

  // A handle still open from an earlier file would be lost otherwise.
  if (eventFile != nullptr) {
    std::fclose(eventFile);
    eventFile = nullptr;
  }
  // Nothing of an earlier file may be reported as belonging to this one.
  quarvel_internal::resetReaderState();

  LogLine(llout2, kOpenKovoEventFile) << "opening kovo event file " << shownPath << " for reading ";
  // A FIFO would block the open and a device such as /dev/zero would be read
  // without end: only regular files are opened (a path the system cannot
  // examine is left to the open, which may be a replaced one).
  const bool notRegular = path != nullptr && quarvel::checkRegularFile(path).status ==
                                                 quarvel::InputFileStatus::kNotRegular;
  eventFile = path != nullptr && !notRegular ? fopenfunc(path, "rb") : nullptr;
  if (eventFile == nullptr) {
    ErrorLine(kOpenKovoEventFile) << "opening kovo event file " << shownPath << " failed!!";
    return false;
  }
  useLargeStdioBuffer();
  LogLine(llout1, kOpenKovoEventFile)
      << "opened kovo event file " << shownPath << " for reading data...";
  if (!autoRead) return true;

  LogLine(llout2, kOpenKovoEventFile) << "autoRead on, reading file header and first event ...";
  if (!readKovoFileHeader()) {
    ErrorLine(kOpenKovoEventFile) << "reading file header failed !";
    return false;
  }
  if (getKovoFileHeaderRunMode() != KOVO_NORMAL_RUN) {
    ErrorLine(kOpenKovoEventFile) << "KOVO file is not of mode KOVO_NORMAL_RUN which "
                                     "is the only one suported yet";
  }
  if (readKovoEvent()) {
    llout1 << "read first event" << std::endl;
    firstEvent = true;
  } else {
    ErrorLine(kOpenKovoEventFile) << "reading first event failed !";
  }
  return true;
}

void closeKovoEventFile() {
  if (eventFile == nullptr) return;
  std::fclose(eventFile);
  eventFile = nullptr;
  forgetWhatWasRead();
}

int getQuarvelVersion() { return kQuarvelVersion; }

const char* getQuarvelVersionString() { return kQuarvelVersionString; }

void setQuarvelLoglevel(int level) { initLLogLevel(level); }
