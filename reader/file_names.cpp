// Checking DAQ file names and reading run mode, run number and file number
// out of them.
#include "reader/file_names.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "logging/diagnostics_internal.h"
#include "logging/llog.h"
#include "reader/reader_state.h"

namespace {

using quarvel_diag::ErrorLine;
using quarvel_diag::LogLine;
using quarvel_diag::Origin;

constexpr Origin kValidateFileNameColon("validateFileName", "(): ");
constexpr Origin kGetModeFromFileName("getModeFromFileName");
constexpr Origin kGetModeFromFileNameColon("getModeFromFileName", "(): ");
constexpr Origin kExtractRunIdFileNoFromFilename("extractRunIdFileNoFromFilename");
constexpr Origin kExtractRunIdFileNoFromFilenameColon("extractRunIdFileNoFromFilename", "(): ");
constexpr Origin kExtractFileIdFileNoFromFilename("extractFileIdFileNoFromFilename");
constexpr Origin kExtractFileIdFileNoFromFilenameColon("extractFileIdFileNoFromFilename", "(): ");
constexpr Origin kExtractFilenameFromFullPath("extractFilenameFromFullPath");
constexpr Origin kExtractFilenameFromFullPathBare("extractFilenameFromFullPath", "() ");
constexpr Origin kExtractFilenameFromFullPathSpacedColon("extractFilenameFromFullPath", "() : ");

// The run number: 6 characters that start this far before the end of the name.
constexpr size_t kRunIdFromEnd = 12;
constexpr size_t kRunIdDigits = 6;

// Converts `text` like strtol in base 10: leading blanks and a sign are
// accepted and the conversion stops at the first character that is no digit.
long toDecimal(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

}  // namespace

bool validateKovoFileName(const char* name) {
  if (name == nullptr) {
    ErrorLine(kValidateFileNameColon) << "ERROR - received NULL filename";
    return false;
  }
  LogLine(llout2, kValidateFileNameColon) << "validating filename " << name;
  const size_t length = std::strlen(name);
  if (length < static_cast<size_t>(KOVO_MIN_FILENAME_SIZE)) {
    ErrorLine(kValidateFileNameColon)
        << "ERROR - strlen(" << name
        << ") smaller than KOVO_MIN_FILENAME_SIZE = " << KOVO_MIN_FILENAME_SIZE;
    return false;
  }
  if (length > static_cast<size_t>(KOVO_MAX_FILENAME_SIZE)) {
    ErrorLine(kValidateFileNameColon)
        << "ERROR - strlen(" << name
        << ") larger than KOVO_MAX_FILENAME_SIZE = " << KOVO_MAX_FILENAME_SIZE;
    return false;
  }
  return true;
}

int getModeFromFileName(const char* name) {
  if (!validateKovoFileName(name)) {
    ErrorLine(kGetModeFromFileName) << "invalid file name";
    return 0;
  }
  // "kv" begins the other two prefixes, so it is tested last.
  if (std::strncmp(name, "kvt", 3) == 0) return 2;
  if (std::strncmp(name, "kvc", 3) == 0) return 3;
  if (std::strncmp(name, "kv", 2) == 0) return KOVO_NORMAL_RUN;
  ErrorLine(kGetModeFromFileNameColon)
      << "ERROR - filename" << name
      << " does not match the KOVO DAQ file name conventions. Filename should start with "
         "kvc or kvt or kv !";
  return -3;
}

int extractRunIdFileNoFromFilename(const char* name) {
  if (!validateKovoFileName(name)) {
    ErrorLine(kExtractRunIdFileNoFromFilename) << "invalid file name";
    return -1;
  }
  LogLine(llout2, kExtractRunIdFileNoFromFilename) << "from filename " << name;
  // A valid name has at least 14 characters, so the 6 lie inside it.
  const std::string digits(name + std::strlen(name) - kRunIdFromEnd, kRunIdDigits);
  const long value = toDecimal(digits);
  LogLine(llout2, kExtractRunIdFileNoFromFilename)
      << "converted " << digits << " to run ID " << std::dec << value;
  if (value <= 0) {
    ErrorLine(kExtractRunIdFileNoFromFilenameColon)
        << "ERROR - failed to convert " << digits << " to run ID " << value;
    return -2;
  }
  runID = static_cast<int>(value);
  return runID;
}

int extractFileIdFileNoFromFilename(const char* name) {
  if (!validateKovoFileName(name)) {
    ErrorLine(kExtractFileIdFileNoFromFilename) << "invalid file name";
    return 0;
  }
  LogLine(llout2, kExtractFileIdFileNoFromFilename) << "from filename " << name;
  const char* separator = std::strstr(name, ".f");
  if (separator == nullptr) {
    ErrorLine(kExtractFileIdFileNoFromFilenameColon)
        << "ERROR - filename " << name << " contains no .f, no file ID to convert";
    return -2;
  }
  const std::string digits(separator + 2);
  const long value = toDecimal(digits);
  LogLine(llout2, kExtractFileIdFileNoFromFilename)
      << "converted " << digits << " to file ID " << std::dec << value;
  // Up to 13 digits fit behind ".f"; a number beyond int is no file number.
  if (value <= 0 || value > INT_MAX) {
    ErrorLine(kExtractFileIdFileNoFromFilenameColon)
        << "ERROR - failed to convert " << digits << " to file ID " << value;
    return -2;
  }
  fileID = static_cast<int>(value);
  return fileID;
}

bool extractFilenameFromFullPath(const char* path) {
  LogLine(llout2, kExtractFilenameFromFullPathBare) << "...";
  // The whole path is measured, not its name part.
  if (path == nullptr || std::strlen(path) < static_cast<size_t>(KOVO_MIN_FILENAME_SIZE)) {
    ErrorLine(kExtractFilenameFromFullPath) << "invalid file name";
    return false;
  }
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    fileName = path;
    return true;
  }
  const char* name = slash + 1;
  LogLine(llout2, kExtractFilenameFromFullPathSpacedColon) << "pos = " << name;
  LogLine(llout2, kExtractFilenameFromFullPath)
      << "extracted filename " << name << " from full path " << path;
  fileName = name;
  return true;
}
