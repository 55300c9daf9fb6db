/*
 * Redirects descriptors 1 and 2 into temporary files, then restores them and loads the text into
 * memory. Asking for either text ends the capture of both.
 */
#include "testing/support/capture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace testsupport {

namespace {

void flushEverything() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

CapturedOutput::CapturedOutput() : out_{1, -1, -1, {}}, err_{2, -1, -1, {}}, running_(true) {
  // Text buffered earlier must leave now, or it would land in the capture.
  flushEverything();
  begin(&out_);
  begin(&err_);
}

CapturedOutput::~CapturedOutput() { stop(); }

void CapturedOutput::begin(Stream* stream) {
  char name[] = "/tmp/quarvel-capture-XXXXXX";
  stream->file = mkstemp(name);
  if (stream->file < 0) std::abort();
  // The nameless file lives on through its open descriptor and disappears once that is closed.
  unlink(name);
  stream->saved = dup(stream->fd);
  dup2(stream->file, stream->fd);
}

void CapturedOutput::end(Stream* stream) {
  dup2(stream->saved, stream->fd);
  close(stream->saved);
  // The duplicated descriptor shares its offset with this one, so reading would otherwise start
  // after the last captured byte.
  lseek(stream->file, 0, SEEK_SET);
  char chunk[65536];
  ssize_t got;
  while ((got = read(stream->file, chunk, sizeof(chunk))) > 0) stream->text.append(chunk, got);
  close(stream->file);
}

void CapturedOutput::stop() {
  if (!running_) return;
  // Must precede the restoring, or buffered text would escape to the real output.
  flushEverything();
  end(&out_);
  end(&err_);
  running_ = false;
}

const std::string& CapturedOutput::out() {
  stop();
  return out_.text;
}

const std::string& CapturedOutput::err() {
  stop();
  return err_.text;
}

// Inner empty lines are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      result.push_back(text.substr(start));
      break;
    }
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

bool hasLine(const std::string& text, const std::string& line) {
  const std::vector<std::string> all = lines(text);
  return std::find(all.begin(), all.end(), line) != all.end();
}

}  // namespace testsupport
