// The outcome of a writer operation: success, or a message that says what was
// refused and why. No function of the writer throws.
#ifndef QUARVEL_WRITER_STATUS_H
#define QUARVEL_WRITER_STATUS_H

#include <string>
#include <utility>

namespace quarvel::writer {

struct Status {
  bool ok = true;
  std::string message;  // empty on success

  static Status success() { return Status{}; }
  static Status failure(std::string text) { return Status{false, std::move(text)}; }
  explicit operator bool() const { return ok; }
};

}  // namespace quarvel::writer

#endif  // QUARVEL_WRITER_STATUS_H
