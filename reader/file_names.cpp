// Checking DAQ file names and reading run mode, run number and file number
// out of them.
#include "reader/file_names.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "logging/llog.h"
#include "reader/reader_state.h"

namespace {

// The run number: 6 characters that start this far before the end of the name.
constexpr size_t kRunIdFromEnd = 12;
constexpr size_t kRunIdDigits = 6;

// Converts `text` like strtol in base 10: leading blanks and a sign are
// accepted and the conversion stops at the first character that is no digit.
long toDecimal(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

}  // namespace

bool validateKovoFileName(const char* name) {
  if (name == nullptr) {
    std::cerr << "quarvel - validateFileName(): ERROR - received NULL filename" << std::endl;
    return false;
  }
  llout2 << "quarvel - validateFileName(): validating filename " << name << std::endl;
  const size_t length = std::strlen(name);
  if (length < static_cast<size_t>(KOVO_MIN_FILENAME_SIZE)) {
    std::cerr << "quarvel - validateFileName(): ERROR - strlen(" << name
              << ") smaller than KOVO_MIN_FILENAME_SIZE = " << std::dec << KOVO_MIN_FILENAME_SIZE
              << std::endl;
    return false;
  }
  if (length > static_cast<size_t>(KOVO_MAX_FILENAME_SIZE)) {
    std::cerr << "quarvel - validateFileName(): ERROR - strlen(" << name
              << ") larger than KOVO_MAX_FILENAME_SIZE = " << std::dec << KOVO_MAX_FILENAME_SIZE
              << std::endl;
    return false;
  }
  return true;
}

int getModeFromFileName(const char* name) {
  if (!validateKovoFileName(name)) {
    std::cerr << "quarvel - getModeFromFileName() - invalid file name" << std::endl;
    return 0;
  }
  // "kv" begins the other two prefixes, so it is tested last.
  if (std::strncmp(name, "kvt", 3) == 0) return 2;
  if (std::strncmp(name, "kvc", 3) == 0) return 3;
  if (std::strncmp(name, "kv", 2) == 0) return KOVO_NORMAL_RUN;
  std::cerr << "quarvel - getModeFromFileName(): ERROR - filename" << name
            << " does not match the KOVO DAQ file name conventions. Filename should start with "
               "kvc or kvt or kv !"
            << std::endl;
  return -3;
}

int extractRunIdFileNoFromFilename(const char* name) {
  if (!validateKovoFileName(name)) {
    std::cerr << "quarvel - extractRunIdFileNoFromFilename() - invalid file name" << std::endl;
    return -1;
  }
  llout2 << "quarvel - extractRunIdFileNoFromFilename() - from filename " << name << std::endl;
  // A valid name has at least 14 characters, so the 6 lie inside it.
  const std::string digits(name + std::strlen(name) - kRunIdFromEnd, kRunIdDigits);
  const long value = toDecimal(digits);
  llout2 << "quarvel - extractRunIdFileNoFromFilename() - converted " << digits << " to run ID "
         << std::dec << value << std::endl;
  if (value <= 0) {
    std::cerr << "quarvel - extractRunIdFileNoFromFilename(): ERROR - failed to convert " << digits
              << " to run ID " << std::dec << value << std::endl;
    return -2;
  }
  runID = static_cast<int>(value);
  return runID;
}

int extractFileIdFileNoFromFilename(const char* name) {
  if (!validateKovoFileName(name)) {
    std::cerr << "quarvel - extractFileIdFileNoFromFilename() - invalid file name" << std::endl;
    return 0;
  }
  llout2 << "quarvel - extractFileIdFileNoFromFilename() - from filename " << name << std::endl;
  const char* separator = std::strstr(name, ".f");
  if (separator == nullptr) {
    std::cerr << "quarvel - extractFileIdFileNoFromFilename(): ERROR - filename " << name
              << " contains no .f, no file ID to convert" << std::endl;
    return -2;
  }
  const std::string digits(separator + 2);
  const long value = toDecimal(digits);
  llout2 << "quarvel - extractFileIdFileNoFromFilename() - converted " << digits << " to file ID "
         << std::dec << value << std::endl;
  // Up to 13 digits fit behind ".f"; a number beyond int is no file number.
  if (value <= 0 || value > INT_MAX) {
    std::cerr << "quarvel - extractFileIdFileNoFromFilename(): ERROR - failed to convert " << digits
              << " to file ID " << std::dec << value << std::endl;
    return -2;
  }
  fileID = static_cast<int>(value);
  return fileID;
}

bool extractFilenameFromFullPath(const char* path) {
  llout2 << "quarvel - extractFilenameFromFullPath() ..." << std::endl;
  // The whole path is measured, not its name part.
  if (path == nullptr || std::strlen(path) < static_cast<size_t>(KOVO_MIN_FILENAME_SIZE)) {
    std::cerr << "quarvel - extractFilenameFromFullPath() - invalid file name" << std::endl;
    return false;
  }
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    fileName = path;
    return true;
  }
  const char* name = slash + 1;
  llout2 << "quarvel - extractFilenameFromFullPath() : pos = " << name << std::endl;
  llout2 << "quarvel - extractFilenameFromFullPath() - extracted filename " << name
         << " from full path " << path << std::endl;
  fileName = name;
  return true;
}
