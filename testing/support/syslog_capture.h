// Replaces the C library's syslog() in every test executable that looks at
// testsupport::syslogCalls, so that the library's system-log messages can be
// checked and nothing reaches the machine's log. The replacement sits in the
// same object file as syslogCalls: using the one links in the other.
#ifndef QUARVEL_TESTING_SUPPORT_SYSLOG_CAPTURE_H
#define QUARVEL_TESTING_SUPPORT_SYSLOG_CAPTURE_H

#include <string>
#include <vector>

namespace testsupport {

// What the library hands to the system log: the priority, the format and the
// formatted text.
struct SyslogCall {
  int priority;
  std::string format;
  std::string text;
};

// Every call since the test last cleared it, oldest first.
extern std::vector<SyslogCall> syslogCalls;

// The system log's priorities, as <syslog.h> numbers them.
constexpr int kLogErr = 3;
constexpr int kLogWarning = 4;

}  // namespace testsupport

#endif  // QUARVEL_TESTING_SUPPORT_SYSLOG_CAPTURE_H
