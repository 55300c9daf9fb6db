/*
 * Opens a path for reading only if it is a regular file, and otherwise says why not in an
 * InputFileCheck. openRegularFile() examines the path, opens it and examines the descriptor again;
 * checkRegularFile() runs the same steps and closes the descriptor at once. The caller of
 * openRegularFile() owns the descriptor it gets.
 */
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

InputFileCheck notRegular(mode_t mode) {
  InputFileCheck check;
  check.status = InputFileStatus::kNotRegular;
  check.message = std::string("not a regular file (") + kindOf(mode) + ")";
  return check;
}

}  // namespace

int openRegularFile(const std::string& path, InputFileCheck* check) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *check = systemError(errno);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    *check = notRegular(info.st_mode);
    return -1;
  }
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) {
    *check = systemError(errno);
    return -1;
  }
  // If fstat() itself fails, `info` still holds the regular mode that stat() found, so the mode
  // tells a system error from a path whose kind has changed. errno is saved before later calls can
  // overwrite it.
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    *check = S_ISREG(info.st_mode) ? systemError(error) : notRegular(info.st_mode);
    close(descriptor);
    return -1;
  }
  // Reads of a regular file never block; the flag only mattered for the open.
  fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  *check = InputFileCheck{};
  return descriptor;
}

InputFileCheck checkRegularFile(const std::string& path) {
  InputFileCheck check;
  const int descriptor = openRegularFile(path, &check);
  if (descriptor >= 0) close(descriptor);
  return check;
}

}  // namespace quarvel
