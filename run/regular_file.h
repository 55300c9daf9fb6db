// The check every surface makes before it reads an input: a run file is a
// regular file that can be opened for reading. A directory, a FIFO or a
// device such as /dev/zero is refused before it is opened, so that nothing
// blocks on it or reads it without end; a file that cannot be opened gets the
// system's reason, which the reader's own open does not give.
#ifndef QUARVEL_RUN_REGULAR_FILE_H
#define QUARVEL_RUN_REGULAR_FILE_H

#include <string>

#include "logging/export.h"

namespace quarvel {

enum class InputFileStatus {
  kRegular,     // a regular file (after following symbolic links)
  kNotRegular,  // a directory, FIFO, device or socket
  kSystemError  // missing, or cannot be opened for reading (no permission, ...)
};

struct InputFileCheck {
  InputFileStatus status = InputFileStatus::kRegular;
  int systemError = 0;  // errno of a kSystemError, else 0
  // Empty for a regular file, else one line without the path, such as
  // "not a regular file (a directory)" or "No such file or directory".
  std::string message;
  explicit operator bool() const { return status == InputFileStatus::kRegular; }
};

// Examines `path`; a regular file is opened for reading and closed again.
QUARVEL_API InputFileCheck checkRegularFile(const std::string& path);

// Opens `path` for reading when it is a regular file and returns the file
// descriptor; otherwise -1, with *check saying why. Whatever is found at the
// path when it is opened is examined again, so that a FIFO put in its place
// meanwhile is refused as well, without waiting for a writer.
QUARVEL_API int openRegularFile(const std::string& path, InputFileCheck* check);

}  // namespace quarvel

#endif  // QUARVEL_RUN_REGULAR_FILE_H
