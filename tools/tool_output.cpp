#include "tools/tool_output.h"

#include <iostream>

#include "reader/quarvel.h"
#include "tools/progress_bar.h"

namespace quarvel_tool {

namespace {

std::streambuf* savedOutBuffer = nullptr;
std::streambuf* savedErrBuffer = nullptr;
bool diagnosticsShown = false;

std::ostream& stream(int which) {
  static std::ostream out(nullptr);
  static std::ostream err(nullptr);
  static std::ostream diagnostics(nullptr);
  return which == 0 ? out : which == 1 ? err : diagnostics;
}

}  // namespace

void takeOverStandardStreams() {
  savedOutBuffer = std::cout.rdbuf();
  savedErrBuffer = std::cerr.rdbuf();
  stream(0).rdbuf(savedOutBuffer);
  stream(1).rdbuf(savedErrBuffer);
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
  stream(2).rdbuf(savedErrBuffer);
  diagnosticsShown = true;
  setQuarvelLoglevel(level);
}

bool libraryDiagnosticsShown() { return diagnosticsShown; }

std::ostream& libraryDiagnostics() { return stream(2); }

std::ostream& toolOut() { return stream(0); }

std::ostream& toolErr() { return stream(1); }

void reportError(const std::string& subject, const std::string& what) {
  eraseProgressBar();
  toolOut().flush();
  toolErr() << "quarvel: " << subject << ": " << what << std::endl;
}

}  // namespace quarvel_tool
