// Calls into libquarvel as the Python package makes them. The library reports
// failures by return values and lines on standard error; during a call those
// lines are caught, so that a failure becomes an exception that carries the
// library's own message and the lines stay off the terminal unless the user
// asked for diagnostics.
#ifndef QUARVEL_PYTHON_LIBRARY_CALL_H
#define QUARVEL_PYTHON_LIBRARY_CALL_H

#include <sstream>
#include <stdexcept>
#include <string>

namespace quarvel_python {

// A failure of the library, or a use of it that the reader cannot serve.
// Python's quarvel.QuarvelError.
class QuarvelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Use of an event or station after the reader has left that event.
// Python's quarvel.StaleEventError, a QuarvelError.
class StaleEventError : public QuarvelError {
 public:
  using QuarvelError::QuarvelError;
};

// Whether the caught lines go on to standard error after each call.
void setLibraryErrorsShown(bool shown);

// For its lifetime, what the library writes to std::cerr goes into a buffer.
// A call made inside another hands its lines on to the outer one.
class LibraryCall {
 public:
  LibraryCall();
  ~LibraryCall();
  LibraryCall(const LibraryCall&) = delete;
  LibraryCall& operator=(const LibraryCall&) = delete;

  // The lines written so far, without the last newline.
  std::string text() const;
  // Forgets the lines written so far.
  void clear();
  // Throws QuarvelError: `context`, then the library's lines on their own lines.
  [[noreturn]] void fail(const std::string& context) const;

 private:
  std::stringbuf buffer_;
  std::streambuf* previous_;
};

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_LIBRARY_CALL_H
