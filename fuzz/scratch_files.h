// Fuzz targets: the files each input becomes, in a directory of the process's
// own under TMPDIR.
#ifndef QUARVEL_FUZZ_SCRATCH_FILES_H
#define QUARVEL_FUZZ_SCRATCH_FILES_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

// A directory made once per process, named after `stem`.
inline const std::string& scratchDir(const char* stem) {
  static const std::string dir = [stem] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return dir;
}

// Writes `size` bytes to a new file at `path`. The old file is removed rather
// than truncated: a file system that writes a truncated file back on close
// would make every input wait for the disk.
inline bool writeFreshFile(const std::string& path, const uint8_t* data, size_t size) {
  std::remove(path.c_str());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

}  // namespace fuzzsupport

#endif  // QUARVEL_FUZZ_SCRATCH_FILES_H
