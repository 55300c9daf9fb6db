#include "tools/consistency_findings.h"

#include <sstream>

#include "reader/quarvel.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

const char* const kErrorMark = " - ERROR - ";

// Sends `stream` into `capture` for as long as it lives.
class StreamCapture {
 public:
  StreamCapture(std::ostream& stream, std::stringbuf& capture)
      : stream_(stream), saved_(stream.rdbuf()) {
    stream_.rdbuf(&capture);
  }
  ~StreamCapture() { stream_.rdbuf(saved_); }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* saved_;
};

void collectErrors(const std::string& text, std::vector<std::string>& findings) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(kErrorMark) == std::string::npos) continue;
    bool known = false;
    for (const std::string& finding : findings) known = known || finding == line;
    // The failure notice repeats the error text gathered so far.
    if (!known) findings.push_back(line);
  }
}

}  // namespace

std::vector<std::string> consistencyFindings(long begin, long end) {
  std::stringbuf notices;  // llout0: the failure notice of an unknown hardware type
  std::stringbuf details;  // llout1: length mismatches and the sizes checked
  {
    StreamCapture keepNotices(llout0, notices);
    StreamCapture keepDetails(llout1, details);
    checkConsistency();
  }
  if (libraryDiagnosticsShown()) {
    if (lloglevel >= 0) libraryDiagnostics() << notices.str();
    if (lloglevel >= 1) libraryDiagnostics() << details.str();
    libraryDiagnostics().flush();
  }
  std::vector<std::string> findings;
  collectErrors(details.str(), findings);
  collectErrors(notices.str(), findings);

  const long length = getKovoEventLength();
  if (begin > 0 && end >= begin && end - begin != length) {
    findings.push_back("the event occupies " + std::to_string(end - begin) +
                       " bytes in the file, but its length field says " + std::to_string(length));
  }
  return findings;
}

}  // namespace quarvel_tool
