// GPS time and UTC. GPS time counts seconds since the GPS epoch
// 1980-01-06T00:00:00Z without leap seconds; UTC inserts them, so the two
// scales drift apart by one second at each leap second. The table of leap
// seconds comes from a file in the IERS/NTP format that tzdata installs as
// /usr/share/zoneinfo/leap-seconds.list: lines "NTP-seconds TAI-UTC", '#'
// comments, and "#@ NTP-seconds" for the date after which it is unverified.
#ifndef QUARVEL_SCHEMA_UTC_TIME_H
#define QUARVEL_SCHEMA_UTC_TIME_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::schema {

// Unix time of the GPS epoch.
constexpr int64_t kGpsEpochUnixSeconds = 315964800;
constexpr int64_t kNanosecondsPerSecond = 1000000000;

// The default place of the table; QUARVEL_LEAP_SECONDS names another file.
constexpr const char* kLeapSecondsPath = "/usr/share/zoneinfo/leap-seconds.list";

class LeapSeconds {
 public:
  struct Step {
    int64_t unixSeconds;  // UTC midnight from which the offset holds
    int taiMinusUtc;      // seconds
  };

  // The table of `text`; nullopt with `error` set ("line 12: ...") when a
  // line is not of the format or the steps do not increase.
  static std::optional<LeapSeconds> parse(std::string_view text, std::string& error);
  // The table of the file named by QUARVEL_LEAP_SECONDS or kLeapSecondsPath,
  // read once; null with `error` (path and reason) when it cannot be read.
  static const LeapSeconds* system(std::string* error = nullptr);

  // GPS minus UTC at the GPS time `gpsSeconds`, in seconds (18 since 2017).
  int gpsMinusUtc(int64_t gpsSeconds) const;
  // UTC of a GPS time in nanoseconds as ISO 8601 with nine decimals,
  // "2011-09-14T01:46:25.000000000Z"; a leap second shows as second 60.
  std::string isoUtc(int64_t gpsNanoseconds) const;
  // Unix time after which the table may miss leap seconds; 0 when unstated.
  int64_t expiresUnixSeconds() const { return expires_; }
  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
  int64_t expires_ = 0;
};

// A Unix time (no leap seconds) as "YYYY-MM-DDTHH:MM:SS"; `secondOf60`
// writes second 60 of the minute before instead (a leap second).
std::string isoDateTime(int64_t unixSeconds, bool secondOf60 = false);

}  // namespace quarvel::schema

#endif  // QUARVEL_SCHEMA_UTC_TIME_H
