// Copying chosen events of the open event file, byte for byte, into a new
// event file: a fixed 40-byte file header followed by the events in the order
// they were extracted. Each copy is read again from the source through the
// reader's I/O functions, which then return to the following event.
#ifndef QUARVEL_READER_EXTRACTION_H
#define QUARVEL_READER_EXTRACTION_H

#include <cstdio>
#include <string>

#include "format/kovo_format.h"
#include "logging/export.h"

QUARVEL_API extern FILE* exfile;                         // the open extraction file, or null
QUARVEL_API extern kovo::kovo_file_header exfileHeader;  // the header written to it
QUARVEL_API extern unsigned char* extractBuffer;         // copy of one event during one extraction
QUARVEL_API extern int bytesExtracted;      // event bytes written since the file was opened
QUARVEL_API extern bool exfileOpenend;      // an extraction file has been opened
QUARVEL_API extern std::string exfilename;  // not used by the library

// Creates (or truncates) `filename` and writes the fixed file header; false
// for an empty name, a file that cannot be created or written, or while an
// extraction file is still open.
QUARVEL_API bool initKovoEventExtraction(const char* filename);
// Appends the current event to the extraction file; false when it was not
// written whole (nothing of it is then left in the file).
QUARVEL_API bool extractKovoEventToFile();
// Closes the extraction file, if any; always true.
QUARVEL_API bool closeKovoEventExtraction();

#endif  // QUARVEL_READER_EXTRACTION_H
