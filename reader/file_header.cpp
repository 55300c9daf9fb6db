// The 40-byte file header: reading, getters and the text dump.
#include "reader/file_header.h"

#include <syslog.h>

#include <climits>
#include <iostream>
#include <sstream>

#include "logging/diagnostics_internal.h"
#include "logging/llog.h"
#include "reader/reader_internal.h"
#include "reader/reader_state.h"

namespace {

// The messages of readKovoFileHeader() go by the name it always had.
constexpr quarvel_diag::Origin kReadHeader("readFileHeader");
// Handed to each field read of readKovoFileHeader(), so that a failure in any of them is reported
// under the same origin and with the same message text.
const quarvel_internal::ReadContext kHeaderRead{kReadHeader,
                                                "error reading kovo file header from file "};

// Reads one 4-byte field and logs it to llout3 as "{label}{value}".
bool readLoggedField(int32_t* field, const char* label) {
  // The qualified name is needed: a plain readLoggedField would find this two-argument wrapper
  // first and hide the shared template.
  return quarvel_internal::readLoggedField<int32_t>(field, kHeaderRead, llout3, label);
}

// Makes sure a header is present; false when none can be read.
bool headerPresent() { return fileHeaderRead || readKovoFileHeader(); }

}  // namespace

// Takes 40 bytes in all: 4 for the length, 7 * 4 for the logged fields and 2 * 4 for the
// additional words. The length read from the file is stored but does not decide how much is read.
bool readKovoFileHeader() {
  // Cleared before anything can fail, so every early return leaves the header marked absent, even
  // when fileHeader already holds some new fields. The next getter then tries a fresh read.
  fileHeaderRead = false;
  using quarvel_diag::LogLine;
  LogLine(llout2, kReadHeader) << "reading kovo event file header  ... ";
  if (!quarvel_internal::eventFileIsOpen(kReadHeader)) return false;

  // Every field is checked: a file that ends inside its header is not a header.
  if (!quarvel_internal::readField(&fileHeader.length, sizeof(fileHeader.length), kHeaderRead)) {
    return false;
  }
  LogLine(llout2, kReadHeader) << "Read Kovo file header length = " << std::dec << fileHeader.length
                               << " bytes => reading rest of file header...";
  LogLine(llout2, kReadHeader) << "Read Kovo file header element by element into struct ...";
  // The order of these calls is the order of the fields in the file, and || stops at the first
  // failure. Swapping two calls would put values into the wrong fields without any error.
  if (!readLoggedField(&fileHeader.run_id, "run_id :") ||
      !readLoggedField(&fileHeader.run_mode, "run_mode :") ||
      !readLoggedField(&fileHeader.file_id, "file_id :") ||
      !readLoggedField(&fileHeader.first_event_id, "first_event_id :") ||
      !readLoggedField(&fileHeader.first_event_time, "first_event_time :") ||
      !readLoggedField(&fileHeader.last_event_id, "last_event_id :") ||
      !readLoggedField(&fileHeader.last_event_time, "last_event_time :")) {
    return false;
  }
  LogLine(llout3, kReadHeader) << "reading 2 int32 ...";
  // Taken by reference so that the words land in fileHeader itself.
  for (int32_t& word : fileHeader.additional_info) {
    if (!quarvel_internal::readField(&word, sizeof(word), kHeaderRead)) return false;
  }
  // Set only once all fields are in, so a failed read leaves the current event number and time as
  // they were.
  actEvtNumber = fileHeader.first_event_id;
  actEvtTime = fileHeader.first_event_time;
  LogLine(llout3, kReadHeader) << "Read file header with mode : " << std::dec
                               << fileHeader.run_mode;
  LogLine(llout3, kReadHeader) << "Read file header : ";
  // The dump string is built before it reaches the stream, so the check saves that work when
  // nobody listens.
  if (lloutConnected(llout3)) llout3 << kovo::dumpKovoFileHeader(&fileHeader);
  const long position = ftellfunc(eventFile);
  llout2 << "Position in event file after reading file header = " << std::dec << position
         << std::endl;
  // Set last, because the getters trust fileHeader without further checks once this is true.
  fileHeaderRead = true;
  return true;
}

// Hands out the shared record, not a copy: a later readKovoFileHeader() overwrites what the
// pointer shows. Without a header, this and the other getters read at the current I/O position and
// thereby move it.
kovo::kovo_file_header* getKovoFileHeader() { return headerPresent() ? &fileHeader : nullptr; }

int getKovoFileHeaderLength() { return headerPresent() ? fileHeader.length : -1; }

// A result of -1 need not mean failure: headers written by initKovoEventExtraction() carry -1 in
// the run, file and event fields.
int getKovoFileHeaderRunId() { return headerPresent() ? fileHeader.run_id : -1; }

int getKovoFileHeaderRunMode() {
  if (!headerPresent()) return -1;
  quarvel_diag::LogLine(llout2, {"getKovoFileHeaderRunMode", "() : "})
      << "mode is : " << std::dec << fileHeader.run_mode;
  return fileHeader.run_mode;
}

int getKovoFileHeaderFileId() { return headerPresent() ? fileHeader.file_id : -1; }

int getKovoFileHeaderFirstEventId() { return headerPresent() ? fileHeader.first_event_id : -1; }

int getKovoFileHeaderFirstEventTime() { return headerPresent() ? fileHeader.first_event_time : -1; }

int getKovoFileHeaderLastEventId() { return headerPresent() ? fileHeader.last_event_id : -1; }

int getKovoFileHeaderLastEventTime() { return headerPresent() ? fileHeader.last_event_time : -1; }

int* getKovoFileHeaderAdditionalInfo() {
  // Points at two consecutive words inside fileHeader; the array holds no more, whatever size the
  // length field implies.
  return headerPresent() ? &fileHeader.additional_info[0] : nullptr;
}

// A length of 36, as extraction writes it, gives 36 - 28 = 8 bytes, the two words. Shorter lengths
// go negative: 0 gives -28, and 27 gives -1, the same as a failed read.
int getKovoFileHeaderAdditionalInfoSize() {
  if (!headerPresent()) return -1;
  // The 28 bytes of fixed fields after `length`; a length within 28 of
  // INT_MIN gives the lowest int rather than an overflow.
  constexpr int kFixedFieldBytes = 28;
  return fileHeader.length < INT_MIN + kFixedFieldBytes ? INT_MIN
                                                        : fileHeader.length - kFixedFieldBytes;
}

namespace kovo {

std::string dumpKovoFileHeader(kovo_file_header* header) {
  if (header == nullptr) {
    quarvel_diag::logAndSyslog("dumpKovoFileHeader() received NULL pointer to kovo_file_header...",
                               LOG_ERR);
    return std::string();
  }
  std::ostringstream dump;
  // This is the size of the struct in memory, not the length field, which follows on its own line.
  dump << "dumpKovoFileHeader() - dumping header of size " << sizeof(kovo_file_header) << '\n';
  dump << "\tlength :\t" << header->length << '\n';
  // The dump goes from run_id straight to file_id; run_mode is logged separately by
  // readKovoFileHeader().
  dump << "\trun_id :\t" << header->run_id << '\n';
  dump << "\tfile_id :\t" << header->file_id << '\n';
  dump << "\tfirst_event_id :\t" << header->first_event_id << '\n';
  dump << "\tfirst_event_time :\t" << header->first_event_time << '\n';
  dump << "\tlast_event_id :\t" << header->last_event_id << '\n';
  dump << "\tlast_event_time :\t" << header->last_event_time << '\n';
  dump << "\tadditional_info[i] :\t" << header->additional_info[0] << '\n';
  dump << "\tadditional_info[i] :\t" << header->additional_info[1] << '\n';
  return dump.str();
}

}  // namespace kovo
