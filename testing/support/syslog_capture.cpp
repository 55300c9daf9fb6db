/*
 * Formats each syslog() call into a fixed buffer, cutting text beyond 1023 characters, and appends
 * it to syslogCalls with its priority.
 */
#include "testing/support/syslog_capture.h"

#include <cstdarg>
#include <cstdio>

namespace testsupport {

std::vector<SyslogCall> syslogCalls;

}  // namespace testsupport

extern "C" void syslog(int priority, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  testsupport::syslogCalls.push_back({priority, format, text});
}
