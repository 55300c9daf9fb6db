/*
 * Swaps the buffer of std::cerr for the lifetime of an object and puts the old one back at its
 * end, so nested objects must end in reverse order.
 */
#include "library_call.h"

#include <iostream>

namespace quarvel_python {

namespace {

bool errorsShown = false;
int depth = 0;  // LibraryCall objects alive

}  // namespace

void setLibraryErrorsShown(bool shown) { errorsShown = shown; }

LibraryCall::LibraryCall() : previous_(std::cerr.rdbuf(&buffer_)) { ++depth; }

LibraryCall::~LibraryCall() {
  std::cerr.rdbuf(previous_);
  --depth;
  const std::string lines = buffer_.str();
  // `depth` is already lowered: above 0, previous_ is the buffer of an enclosing call, which gets
  // the lines whatever the setting.
  if (!lines.empty() && (depth > 0 || errorsShown)) {
    previous_->sputn(lines.data(), static_cast<std::streamsize>(lines.size()));
    if (depth == 0) previous_->pubsync();
  }
}

std::string LibraryCall::text() const {
  std::string lines = buffer_.str();
  if (!lines.empty() && lines.back() == '\n') lines.pop_back();
  return lines;
}

void LibraryCall::clear() { buffer_.str(std::string()); }

void LibraryCall::fail(const std::string& context) const {
  const std::string lines = text();
  if (lines.empty()) throw QuarvelError(context);
  throw QuarvelError(context + "\n" + lines);
}

}  // namespace quarvel_python
