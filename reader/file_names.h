// The DAQ's file-name convention: kv (mode 1), kvt (mode 2) or kvc (mode 3),
// a 6-digit run number, ".f" and a 4-digit file number, 14 or 15 characters
// in all, e.g. kv000123.f0001. Errors go to standard error.
#ifndef QUARVEL_READER_FILE_NAMES_H
#define QUARVEL_READER_FILE_NAMES_H

#include "logging/export.h"

constexpr int KOVO_MIN_FILENAME_SIZE = 14;  // shortest valid file name
constexpr int KOVO_MAX_FILENAME_SIZE = 15;  // longest valid file name

// True when `name` is not null and has 14 or 15 characters.
QUARVEL_API bool validateKovoFileName(const char* name);
// The run mode 1, 2 or 3 by prefix; 0 for an invalid name, -3 for another prefix.
QUARVEL_API int getModeFromFileName(const char* name);
// The run number (> 0), also stored in runID; -1 for an invalid name, -2 when
// its 6 characters give no number above 0.
QUARVEL_API int extractRunIdFileNoFromFilename(const char* name);
// The file number (> 0), also stored in fileID; 0 for an invalid name, -2 when
// the name has no ".f" or the digits after its first ".f" give no number from
// 1 to INT_MAX.
QUARVEL_API int extractFileIdFileNoFromFilename(const char* name);
// Stores the name part of `path` in fileName; false for a null path or one of
// 13 characters or fewer.
QUARVEL_API bool extractFilenameFromFullPath(const char* path);

#endif  // QUARVEL_READER_FILE_NAMES_H
