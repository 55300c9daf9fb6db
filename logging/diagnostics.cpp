/*
 * Builds message prefixes and writes finished lines to standard error, a log stream or the system
 * log; the paired writers differ in which destination gets the line first.
 */
#include <syslog.h>

#include <iostream>

#include "logging/diagnostics_internal.h"

namespace quarvel_diag {

std::string prefix(const Origin& origin) {
  return std::string("quarvel - ") + origin.function + origin.separator;
}

ErrorLine::~ErrorLine() { std::cerr << text_ << std::endl; }

LogLine::LogLine(std::ostream& stream, const Origin& origin) : LogLine(stream) {
  // The delegated constructor has already set shown_, so a disconnected stream costs no prefix
  // string.
  if (shown_) stream_ << prefix(origin);
}

void errorThenLog(const std::string& line, std::ostream& stream) {
  std::cerr << line << std::endl;
  stream << std::dec << line << std::endl;
}

void logThenError(std::ostream& stream, const std::string& line) {
  stream << std::dec << line << std::endl;
  std::cerr << line << std::endl;
}

void syslogText(int priority, const std::string& text) { syslog(priority, "%s", text.c_str()); }

void logAndSyslog(const std::string& text, int priority) {
  llout0 << text << std::endl;
  syslogText(priority, text);
}

}  // namespace quarvel_diag
