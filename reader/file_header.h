// Reading the 40-byte file header, its getters and its text dump.
#ifndef QUARVEL_READER_FILE_HEADER_H
#define QUARVEL_READER_FILE_HEADER_H

#include <string>

#include "format/kovo_format.h"

// Reads the file header at the current I/O position into fileHeader.
bool readKovoFileHeader();

// Getters read the header first when none is present. Failure: -1 or null.
kovo::kovo_file_header* getKovoFileHeader();  // the reader's own header record
int getKovoFileHeaderLength();                // length field
int getKovoFileHeaderRunId();                 // run_id
int getKovoFileHeaderRunMode();               // run_mode
int getKovoFileHeaderFileId();                // file_id
int getKovoFileHeaderFirstEventId();          // first_event_id
int getKovoFileHeaderFirstEventTime();        // first_event_time
int getKovoFileHeaderLastEventId();           // last_event_id
int getKovoFileHeaderLastEventTime();         // last_event_time
int* getKovoFileHeaderAdditionalInfo();       // the first additional_info word
int getKovoFileHeaderAdditionalInfoSize();    // length - 28, in bytes

namespace kovo {
// The header as readable text; empty for a null header.
std::string dumpKovoFileHeader(kovo_file_header* header);
}  // namespace kovo

#endif  // QUARVEL_READER_FILE_HEADER_H
