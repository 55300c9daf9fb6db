// The library's diagnostics: the prefix a function's messages begin with,
// numbers in decimal that leave the caller's stream state alone, lines that
// skip a stream showing nothing, error lines twinned with log lines, and the
// system log. Not part of the public API.
#ifndef QUARVEL_LOGGING_DIAGNOSTICS_INTERNAL_H
#define QUARVEL_LOGGING_DIAGNOSTICS_INTERNAL_H

#include <syslog.h>

#include <initializer_list>
#include <iostream>
#include <ostream>
#include <string>
#include <type_traits>

#include "logging/llog.h"

namespace quarvel_diag {

// `value` as decimal text. Inserted into a stream it reads decimal whatever
// base the program keeps on that stream, and leaves its format settings as
// they were.
inline std::string decimal(long value) { return std::to_string(value); }

// Where a function's messages come from, named once in the function: its
// lines begin "{lead}{function}{separator}", "quarvel - {function}() - "
// unless the function's messages always had another form.
struct Origin {
  constexpr Origin(const char* function, const char* separator = "() - ",
                   const char* lead = "quarvel - ")
      : function(function), separator(separator), lead(lead) {}
  const char* function;
  const char* separator;
  const char* lead;
};

// The form of the block selection's lines: "quarvel::{function}() - ".
constexpr Origin scopedOrigin(const char* function) {
  return Origin(function, "() - ", "quarvel::");
}

// Lines of the library that name no function: "quarvel - ".
constexpr Origin kUnnamedOrigin("", "");

// "{lead}{function}{separator}".
inline std::string prefix(const Origin& origin) {
  return std::string(origin.lead) + origin.function + origin.separator;
}

// Writes the prefix of `origin` without building a string, for lines that
// may be written when memory has run out.
inline std::ostream& operator<<(std::ostream& stream, const Origin& origin) {
  return stream << origin.lead << origin.function << origin.separator;
}

// One line on standard error, built from text and numbers; numbers go in as
// decimal text, so the state of std::cerr is neither relied on nor changed.
// The line is written, with std::endl, when the object goes.
class ErrorLine {
 public:
  ErrorLine() = default;
  explicit ErrorLine(const Origin& origin) : text_(prefix(origin)) {}
  ErrorLine(const ErrorLine&) = delete;
  ErrorLine& operator=(const ErrorLine&) = delete;
  ~ErrorLine() { std::cerr << text_ << std::endl; }

  ErrorLine& operator<<(const std::string& text) {
    text_ += text;
    return *this;
  }
  ErrorLine& operator<<(const char* text) {
    text_ += text;
    return *this;
  }
  ErrorLine& operator<<(char c) {
    text_ += c;
    return *this;
  }
  ErrorLine& operator<<(signed char c) { return *this << static_cast<char>(c); }
  ErrorLine& operator<<(unsigned char c) { return *this << static_cast<char>(c); }
  template <typename Number, typename = std::enable_if_t<std::is_integral_v<Number>>>
  ErrorLine& operator<<(Number value) {
    text_ += std::to_string(value);
    return *this;
  }

 private:
  std::string text_;
};

// A line on one of the log streams, written straight into it: manipulators
// always take effect, text and numbers only while the stream shows anything.
// A stream that shows nothing is left in the state the line would have left
// it in, without the cost of formatting. The line ends with std::endl.
class LogLine {
 public:
  explicit LogLine(std::ostream& stream) : stream_(stream), shown_(lloutConnected(stream)) {}
  LogLine(std::ostream& stream, const Origin& origin) : LogLine(stream) {
    if (shown_) stream_ << prefix(origin);
  }
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  // std::endl would only fail on a stream without destination, changing
  // nothing: it is left out there.
  ~LogLine() {
    if (shown_) stream_ << std::endl;
  }

  template <typename Value>
  LogLine& operator<<(const Value& value) {
    if (shown_) stream_ << value;
    return *this;
  }
  LogLine& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    stream_ << manipulator;
    return *this;
  }
  LogLine& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
    stream_ << manipulator;
    return *this;
  }

 private:
  std::ostream& stream_;
  bool shown_;
};

// Whether `stream` shows a line whose numbers are decimal: the stream is set
// to decimal either way, as such a line leaves it, and the caller builds the
// line only when this is true.
inline bool showsDecimalLine(std::ostream& stream) {
  stream << std::dec;
  return lloutConnected(stream);
}

// `line` on standard error, then on `stream` (left in decimal).
inline void errorThenLog(const std::string& line, std::ostream& stream) {
  std::cerr << line << std::endl;
  stream << std::dec << line << std::endl;
}

// `lines` on `stream` (left in decimal), then the same lines on standard
// error.
inline void logThenError(std::ostream& stream, std::initializer_list<std::string> lines) {
  stream << std::dec;
  for (const std::string& line : lines) stream << line << std::endl;
  for (const std::string& line : lines) std::cerr << line << std::endl;
}

inline void logThenError(std::ostream& stream, const std::string& line) {
  logThenError(stream, {line});
}

// Sends `text` to the system log as data, never as a format.
inline void syslogText(int priority, const std::string& text) {
  syslog(priority, "%s", text.c_str());
}

// `text` as a line on llout0, then to the system log.
inline void logAndSyslog(const std::string& text, int priority) {
  llout0 << text << std::endl;
  syslogText(priority, text);
}

}  // namespace quarvel_diag

#endif  // QUARVEL_LOGGING_DIAGNOSTICS_INTERNAL_H
