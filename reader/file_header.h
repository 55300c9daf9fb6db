// Reading the 40-byte file header, its getters and its text dump.
#ifndef QUARVEL_READER_FILE_HEADER_H
#define QUARVEL_READER_FILE_HEADER_H

#include <string>

#include "format/kovo_format.h"
#include "logging/export.h"

// Reads the file header at the current I/O position into fileHeader.
QUARVEL_API bool readKovoFileHeader();

// Getters read the header first when none is present. Failure: -1 or null.
QUARVEL_API kovo::kovo_file_header* getKovoFileHeader();  // the reader's own header record
QUARVEL_API int getKovoFileHeaderLength();                // length field
QUARVEL_API int getKovoFileHeaderRunId();                 // run_id
QUARVEL_API int getKovoFileHeaderRunMode();               // run_mode
QUARVEL_API int getKovoFileHeaderFileId();                // file_id
QUARVEL_API int getKovoFileHeaderFirstEventId();          // first_event_id
QUARVEL_API int getKovoFileHeaderFirstEventTime();        // first_event_time
QUARVEL_API int getKovoFileHeaderLastEventId();           // last_event_id
QUARVEL_API int getKovoFileHeaderLastEventTime();         // last_event_time
QUARVEL_API int* getKovoFileHeaderAdditionalInfo();       // the first additional_info word
QUARVEL_API int getKovoFileHeaderAdditionalInfoSize();    // length - 28, in bytes

namespace kovo {
// The header as readable text; empty for a null header.
QUARVEL_API std::string dumpKovoFileHeader(kovo_file_header* header);
}  // namespace kovo

#endif  // QUARVEL_READER_FILE_HEADER_H
