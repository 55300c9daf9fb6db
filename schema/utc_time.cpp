/*
 * Parses a table of leap seconds and uses it to turn GPS nanoseconds into UTC date strings. parse
 * shifts NTP seconds to Unix time and accepts only a table with at least one step and strictly
 * increasing dates; gpsMinusUtc relies on both when it walks the steps. isoUtc takes the offset
 * from there and leaves the calendar work to isoDateTime. system loads one table on its first call
 * and hands out a pointer to that shared copy.
 */
#include "schema/utc_time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quarvel::schema {

namespace {

// Seconds from the NTP epoch 1900-01-01 to the Unix epoch.
constexpr int64_t kNtpToUnix = 2208988800;
// TAI minus GPS time, fixed at the GPS epoch.
constexpr int kTaiMinusGps = 19;

// Rounds down where C++ division rounds toward zero: floorDiv(-1, 86400) is -1, so the second
// before 1970 falls on the previous day. b must not be zero.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0 becomes
  // 719468: era 4, day of era 135080, year of era 369, day of year 306, month index 10, which
  // gives 1970-01-01.
  days += 719468;
  const int64_t era = floorDiv(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  // January and February end a year that began in March, so they belong to the next civil year.
  year = yearOfEra + era * 400 + (month <= 2);
}

// A whole number of the line at `pos`, skipping blanks before it.
bool readNumber(const std::string& line, size_t& pos, int64_t& value) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  const size_t start = pos;
  value = 0;
  // Fifteen digits cannot overflow int64_t. A sixteenth stays at pos and makes the final test
  // fail, so a long number is refused, not cut.
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && pos - start < 15) {
    value = value * 10 + (line[pos] - '0');
    ++pos;
  }
  return pos > start && (pos == line.size() || line[pos] < '0' || line[pos] > '9');
}

// Only blanks or a comment follow `pos`.
bool restIsComment(const std::string& line, size_t pos) {
  const size_t next = line.find_first_not_of(" \t", pos);
  return next == std::string::npos || line[next] == '#';
}

}  // namespace

std::optional<LeapSeconds> LeapSeconds::parse(std::string_view text, std::string& error) {
  LeapSeconds table;
  std::istringstream lines{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // With CRLF line ends getline leaves the '\r', which restIsComment would take for stray text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t pos = 0;
    int64_t ntp = 0;
    // Must come before the test for comments, which would skip this line too because it starts
    // with '#'.
    if (line.rfind("#@", 0) == 0) {
      pos = 2;
      if (!readNumber(line, pos, ntp)) {
        error = "line " + std::to_string(number) + ": the expiry date is not a number";
        return std::nullopt;
      }
      table.expires_ = ntp - kNtpToUnix;
      continue;
    }
    if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string::npos) {
      continue;
    }
    int64_t offset = 0;
    if (!readNumber(line, pos, ntp) || !readNumber(line, pos, offset) || offset > 1000 ||
        !restIsComment(line, pos)) {
      error = "line " + std::to_string(number) + ": not \"NTP-seconds TAI-UTC\"";
      return std::nullopt;
    }
    // 3692217600 becomes 1483228800, which is 2017-01-01T00:00:00Z.
    const Step step{ntp - kNtpToUnix, static_cast<int>(offset)};
    if (!table.steps_.empty() && step.unixSeconds <= table.steps_.back().unixSeconds) {
      error = "line " + std::to_string(number) + ": the dates do not increase";
      return std::nullopt;
    }
    table.steps_.push_back(step);
  }
  if (table.steps_.empty()) {
    error = "no leap seconds in the table";
    return std::nullopt;
  }
  return table;
}

const LeapSeconds* LeapSeconds::system(std::string* error) {
  struct Loaded {
    std::optional<LeapSeconds> table;
    std::string error;
  };
  // The static is initialised once, even with concurrent callers, and a failure is kept as well:
  // later calls return the same error, whatever the environment says by then.
  static const Loaded loaded = [] {
    Loaded result;
    const char* chosen = std::getenv("QUARVEL_LEAP_SECONDS");
    const std::string path = chosen != nullptr && *chosen != '\0' ? chosen : kLeapSecondsPath;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      result.error = path + ": cannot read the table of leap seconds: " + std::strerror(errno);
      return result;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string why;
    result.table = parse(text.str(), why);
    if (!result.table) result.error = path + ": not a table of leap seconds: " + why;
    return result;
  }();
  if (error != nullptr) *error = loaded.error;
  return loaded.table ? &*loaded.table : nullptr;
}

int LeapSeconds::gpsMinusUtc(int64_t gpsSeconds) const {
  int offset = steps_.front().taiMinusUtc - kTaiMinusGps;
  // Times before the first step get the first step's offset. An offset of 37 dated 1483228800
  // gives 18 and starts at GPS second 1167264018.
  for (const Step& step : steps_) {
    const int stepOffset = step.taiMinusUtc - kTaiMinusGps;
    // The step's midnight on the GPS scale, where its offset starts.
    if (gpsSeconds < step.unixSeconds - kGpsEpochUnixSeconds + stepOffset) break;
    offset = stepOffset;
  }
  return offset;
}

std::string LeapSeconds::isoUtc(int64_t gpsNanoseconds) const {
  // Flooring keeps the fraction within 0 to 999999999 before the GPS epoch too: -1 ns is second -1
  // plus 999999999 ns.
  const int64_t seconds = floorDiv(gpsNanoseconds, kNanosecondsPerSecond);
  const int64_t fraction = gpsNanoseconds - seconds * kNanosecondsPerSecond;
  const int offset = gpsMinusUtc(seconds);
  // The inserted second is the last one before the new offset starts: with
  // the old offset it would read as the following midnight.
  const bool leap = gpsMinusUtc(seconds + 1) > offset;
  // GPS second 1167264017 still has offset 17 and gives 1483228800, the midnight. Being a leap
  // second, it is moved back by one and printed as 2016-12-31T23:59:60.
  const int64_t unix = seconds + kGpsEpochUnixSeconds - offset;
  char decimals[16];
  std::snprintf(decimals, sizeof decimals, ".%09lld", static_cast<long long>(fraction));
  return isoDateTime(leap ? unix - 1 : unix, leap) + decimals + "Z";
}

std::string isoDateTime(int64_t unixSeconds, bool secondOf60) {
  const int64_t days = floorDiv(unixSeconds, 86400);
  const int64_t ofDay = unixSeconds - days * 86400;
  int64_t year = 0;
  int month = 0;
  int day = 0;
  civilFromDays(days, year, month, day);
  // Only the seconds field is replaced; date, hour and minute still come from unixSeconds, which
  // must therefore lie in the minute that gets the extra second.
  const int second = secondOf60 ? 60 : static_cast<int>(ofDay % 60);
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d", static_cast<long long>(year),
                month, day, static_cast<int>(ofDay / 3600), static_cast<int>(ofDay / 60 % 60),
                second);
  return text;
}

}  // namespace quarvel::schema
