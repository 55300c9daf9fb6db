#include "tools/tool_output.h"

#include <iostream>

#include "reader/quarvel.h"
#include "tools/progress_bar.h"

namespace quarvel_tool {

namespace {

std::streambuf* savedOutBuffer = nullptr;
std::streambuf* savedErrBuffer = nullptr;
bool diagnosticsShown = false;

// Streams without a buffer until takeOverStandardStreams gives them one;
// until then they discard what they get.
std::ostream& resultStream() {
  static std::ostream stream(nullptr);
  return stream;
}

std::ostream& errorStream() {
  static std::ostream stream(nullptr);
  return stream;
}

std::ostream& diagnosticsStream() {
  static std::ostream stream(nullptr);
  return stream;
}

}  // namespace

void takeOverStandardStreams() {
  savedOutBuffer = std::cout.rdbuf();
  savedErrBuffer = std::cerr.rdbuf();
  resultStream().rdbuf(savedOutBuffer);
  errorStream().rdbuf(savedErrBuffer);
  // The library's log streams stay disconnected until a level is set; what
  // it writes to std::cout or std::cerr directly goes nowhere.
  std::cout.rdbuf(nullptr);
  std::cerr.rdbuf(nullptr);
}

void restoreStandardStreams() {
  toolOut().flush();
  toolErr().flush();
  if (savedOutBuffer != nullptr) {
    std::cout.rdbuf(savedOutBuffer);
    std::cout.clear();
  }
  if (savedErrBuffer != nullptr) {
    std::cerr.rdbuf(savedErrBuffer);
    std::cerr.clear();
  }
}

void showLibraryDiagnostics(int level) {
  // The log streams attach to whatever buffer std::cout has when the level
  // is set: here standard error.
  std::cout.rdbuf(savedErrBuffer);
  std::cout.clear();
  std::cerr.rdbuf(savedErrBuffer);
  std::cerr.clear();
  diagnosticsStream().rdbuf(savedErrBuffer);
  diagnosticsShown = true;
  setQuarvelLoglevel(level);
}

bool libraryDiagnosticsShown() { return diagnosticsShown; }

std::ostream& libraryDiagnostics() { return diagnosticsStream(); }

std::ostream& toolOut() { return resultStream(); }

std::ostream& toolErr() { return errorStream(); }

void reportError(const std::string& subject, const std::string& what) {
  eraseProgressBar();
  toolOut().flush();
  toolErr() << "quarvel: " << subject << ": " << what << std::endl;
}

}  // namespace quarvel_tool
