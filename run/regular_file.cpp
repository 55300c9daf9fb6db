#include "run/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarvel {

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

InputFileCheck systemError(int error) {
  InputFileCheck check;
  check.status = InputFileStatus::kSystemError;
  check.systemError = error;
  check.message = std::strerror(error);
  return check;
}

}  // namespace

InputFileCheck checkRegularFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return systemError(errno);
  if (!S_ISREG(info.st_mode)) {
    InputFileCheck check;
    check.status = InputFileStatus::kNotRegular;
    check.message = std::string("not a regular file (") + kindOf(info.st_mode) + ")";
    return check;
  }
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return systemError(errno);
  close(descriptor);
  return InputFileCheck{};
}

}  // namespace quarvel
