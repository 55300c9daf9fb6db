// Helpers shared by the library's record sources; not part of the public API.
#ifndef QUARVEL_EVENT_EVENT_INTERNAL_H
#define QUARVEL_EVENT_EVENT_INTERNAL_H

#include <syslog.h>

#include <ostream>
#include <string>

#include "logging/llog.h"

namespace kovo_internal {

// Sends `text` to the system log as data, never as a format.
inline void syslogText(int priority, const std::string& text) {
  syslog(priority, "%s", text.c_str());
}

// Logs `text` as an error line on llout0 and sends it to the system log.
inline void reportToLog0AndSyslog(const std::string& text, int priority) {
  llout0 << text << std::endl;
  syslogText(priority, text);
}

}  // namespace kovo_internal

#endif  // QUARVEL_EVENT_EVENT_INTERNAL_H
