// Captures what the process writes to standard output and standard error at
// the file-descriptor level, so that text from std::cout, the log streams,
// stdio and std::cerr is seen exactly as a terminal would see it.
#ifndef QUARVEL_TESTING_SUPPORT_CAPTURE_H
#define QUARVEL_TESTING_SUPPORT_CAPTURE_H

#include <string>
#include <vector>

namespace testsupport {

class CapturedOutput {
 public:
  // Starts capturing both descriptors.
  CapturedOutput();
  // Stops capturing if still running.
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Stops capturing and keeps what was written; later calls do nothing.
  void stop();
  // Text written to standard output / standard error (stops capturing first).
  const std::string& out();
  const std::string& err();

 private:
  struct Stream {
    int fd;
    int saved;
    int file;
    std::string text;
  };
  void begin(Stream* stream);
  void end(Stream* stream);

  Stream out_;
  Stream err_;
  bool running_;
};

// Splits text into lines at '\n' (the last line kept only if not empty).
std::vector<std::string> lines(const std::string& text);
// Whether one of the lines of `text` is exactly `line`.
bool hasLine(const std::string& text, const std::string& line);

}  // namespace testsupport

#endif  // QUARVEL_TESTING_SUPPORT_CAPTURE_H
