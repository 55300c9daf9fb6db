// Extraction of events into a new event file: the fixed file header, the
// byte-for-byte copy of the current event read again from the source, and
// the return to the following event.
#include "reader/extraction.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <iostream>

#include "logging/diagnostics_internal.h"
#include "logging/llog.h"
#include "reader/buffered_io.h"
#include "reader/event_reading.h"
#include "reader/file_header.h"
#include "reader/reader_internal.h"
#include "reader/reader_state.h"

FILE* exfile = nullptr;
kovo::kovo_file_header exfileHeader = {};
unsigned char* extractBuffer = nullptr;
int bytesExtracted = 0;
bool exfileOpenend = false;
std::string exfilename;

namespace {

using quarvel_diag::ErrorLine;
using quarvel_diag::LogLine;
using quarvel_diag::Origin;

constexpr Origin kInitKovoEventExtraction("initKovoEventExtraction");

static_assert(sizeof(kovo::kovo_file_header) == KOVO_FILE_HEADER_BYTES,
              "the file header is written as it lies in memory");

// Nothing in the header describes the source: the events may come from
// anywhere, so every run and event field says "unknown".
kovo::kovo_file_header extractionFileHeader() {
  kovo::kovo_file_header header;
  header.length = KOVO_FILE_HEADER_BYTES - 4;
  header.run_id = -1;
  header.run_mode = -1;
  header.file_id = -1;
  header.first_event_id = -1;
  header.first_event_time = -1;
  header.last_event_id = -1;
  header.last_event_time = -1;
  header.additional_info[0] = 0;
  header.additional_info[1] = 1;
  return header;
}

void reportNoCurrentEvent() {
  quarvel_diag::ErrorLine()
      << "extractKovoEventToFile - actEventBeginPos = 0, fseekfunc() aborted, cannot "
         "extract event";
}

void announceExtraction(int size) {
  llout1 << "extractKovoEventToFile - extracting event of length " << std::dec << size
         << " bytes ..." << std::endl;
}

void releaseExtractBuffer() {
  std::free(extractBuffer);
  extractBuffer = nullptr;
}

void closeExtractionFile() {
  std::fclose(exfile);
  exfile = nullptr;
}

// Cuts off what a failed write left of an event, so that the file again ends
// with the last complete event and the next event is written there.
bool rollBackTo(long end) {
  std::clearerr(exfile);
  if (end < 0) return false;
  return ftruncate(fileno(exfile), end) == 0 && std::fseek(exfile, end, SEEK_SET) == 0;
}

// The count is an int; beyond INT_MAX bytes it stays at INT_MAX.
void countExtracted(int size) {
  const long long total = static_cast<long long>(bytesExtracted) + size;
  bytesExtracted = total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

}  // namespace

bool initKovoEventExtraction(const char* filename) {
  if (filename == nullptr || *filename == '\0') {
    quarvel_diag::ErrorLine()
        << "initKovoEventExtraction - got empty filename for event extraction file!";
    return false;
  }
  // Replacing the handle would lose the open file and whatever it still holds.
  if (exfile != nullptr) {
    ErrorLine(kInitKovoEventExtraction) << "an event extraction file is still open, "
                                           "call closeKovoEventExtraction() first!";
    return false;
  }
  LogLine(llout2, kInitKovoEventExtraction)
      << "opening event extraction file " << filename << " for writing ";
  FILE* file = std::fopen(filename, "w");
  if (file == nullptr) {
    ErrorLine(kInitKovoEventExtraction)
        << "opening event extraction file " << filename << " failed!!";
    return false;
  }
  // Unbuffered, so that a write reported as done has reached the file, and a
  // failed one leaves nothing in a stdio buffer that a later write or the
  // close would still push out behind the last complete event.
  std::setvbuf(file, nullptr, _IONBF, 0);
  exfile = file;
  LogLine(llout1, kInitKovoEventExtraction) << "opened event extraction file " << filename;

  exfileOpenend = true;
  exfileHeader = extractionFileHeader();
  bytesExtracted = 0;
  llout2 << "initKovoEventExtraction() - filled event header of size " << std::dec
         << KOVO_FILE_HEADER_BYTES << std::endl;
  llout2 << "initKovoEventExtraction() - dumping file header : ";
  if (lloutConnected(llout2)) llout2 << kovo::dumpKovoFileHeader(&exfileHeader);
  llout2 << std::endl;
  llout2 << "initKovoEventExtraction() - writing file header ... " << std::endl;

  // Events appended to a file without its header would be read as garbage.
  if (std::fwrite(&exfileHeader, sizeof(exfileHeader), 1, exfile) != 1) {
    ErrorLine(kInitKovoEventExtraction) << "writing file header to event extraction "
                                           "file "
                                        << filename << " failed!!";
    closeExtractionFile();
    return false;
  }
  return true;
}

bool extractKovoEventToFile() {
  if (exfile == nullptr) {
    quarvel_diag::ErrorLine()
        << "extractKovoEventToFile - file for extraction not available, please call "
           "\"initKovoEventExtraction(const char* filename)\" first";
    return false;
  }
  if (!quarvel_internal::eventFileIsOpen("extractKovoEventToFile")) return false;
  // Without a header, asking for the event length would read one at the
  // current position and move the walk through the source.
  if (!actEventHeaderRead) {
    reportNoCurrentEvent();
    return false;
  }
  const int size = getKovoEventLength();
  // An event whose blocks could not be read has no bytes the reader took for
  // it; its length, which may be anything up to 2 GiB, sizes no buffer.
  if (actEventBeginPos == 0) {
    announceExtraction(size);
    reportNoCurrentEvent();
    return false;
  }
  // The copy must be exactly the bytes the reader took for the event; a
  // length field that disagrees would copy bytes of the neighbouring records.
  const long span = nextEventBeginPos - actEventBeginPos;
  if (size < KOVO_EVENT_HEADER_BYTES || span != size) {
    quarvel_diag::ErrorLine() << "extractKovoEventToFile - event length " << size
                              << " bytes does not match the " << span
                              << " bytes read for the event, cannot extract event";
    return false;
  }
  // The buffer comes before the progress line: a copy that cannot be held
  // is refused before the extraction is announced.
  extractBuffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
  if (extractBuffer == nullptr) {
    quarvel_diag::ErrorLine()
        << "extractKovoEventToFile - couldn't allocate memory to extract event ..";
    return false;
  }
  announceExtraction(size);

  const int jumped = fseekfunc(eventFile, -static_cast<long>(size), SEEK_CUR);
  llout1 << "extractKovoEventToFile current buffer index: " << std::dec << bufferCurrentIndex
         << std::endl;
  const long start = ftellfunc(eventFile);
  llout1 << "extractKovoEventToFile jump back in file to extract an event, ftellfunc = " << std::dec
         << start << ", nextEventBeginPos = " << nextEventBeginPos << std::endl;
  // In buffered mode the start of the event may already have left the
  // buffer; the bytes at the position are then not the event's.
  if (jumped != 0 || start != actEventBeginPos) {
    quarvel_diag::ErrorLine()
        << "extractKovoEventToFile - jump back to the start of the event failed, cannot "
           "extract event";
    if (jumped == 0) fseekfunc(eventFile, nextEventBeginPos, SEEK_SET);
    releaseExtractBuffer();
    return false;
  }

  if (freadfunc(extractBuffer, static_cast<size_t>(size), 1, eventFile) != 1) {
    quarvel_diag::errorThenLog("extractKovoEventToFile - error reading " +
                                   quarvel_diag::decimal(size) + " bytes from file!",
                               llout1);
    // Back to the following event, so that the walk through the source goes on.
    fseekfunc(eventFile, nextEventBeginPos, SEEK_SET);
    releaseExtractBuffer();
    return false;
  }

  const long end = std::ftell(exfile);
  const size_t n = std::fwrite(extractBuffer, static_cast<size_t>(size), 1, exfile);
  llout1 << "extractKovoEventToFile after reading the event the second time, ftellfunc = "
         << std::dec << ftellfunc(eventFile) << ", nextEventBeginPos = " << nextEventBeginPos
         << std::endl;
  llout1 << "extractKovoEventToFile current buffer index: " << std::dec << bufferCurrentIndex
         << std::endl;
  fseekfunc(eventFile, nextEventBeginPos, SEEK_SET);

  const bool written = n == 1;
  if (written) {
    countExtracted(size);
    llout1 << "extractKovoEventToFile - extracted event of length " << std::dec << size
           << " bytes, extracted " << bytesExtracted << " bytes in total to file" << std::endl;
  } else {
    llout1 << "extractKovoEventToFile - extracting event length " << std::dec << size
           << " bytes failed with return value " << n
           << " !!!!??? Problems reading or writing to file???" << std::endl;
    quarvel_diag::ErrorLine() << "extractKovoEventToFile - extracting event length " << size
                              << " bytes failed with return value " << n
                              << " !!!!??? Problems reading or writing to file???";
    // A part of the event left in the file would make every later event unreadable.
    if (!rollBackTo(end)) {
      quarvel_diag::ErrorLine()
          << "extractKovoEventToFile - could not remove the partly written event from the "
             "extraction file, closing it";
      closeExtractionFile();
    }
  }
  releaseExtractBuffer();
  return written;
}

bool closeKovoEventExtraction() {
  llout1 << "closeKovoEventExtraction - extracted " << std::dec << bytesExtracted
         << " bytes in total to file" << std::endl;
  if (exfile != nullptr) std::fclose(exfile);
  bytesExtracted = 0;
  exfile = nullptr;
  return true;
}
