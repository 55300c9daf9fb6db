// GPS time to UTC through the table of leap seconds, and the reader of the
// table's file format.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "schema/utc_time.h"

namespace test_utc_time {
namespace {

using quarvel::schema::isoDateTime;
using quarvel::schema::LeapSeconds;

// Turns a table that cannot be loaded into an exception carrying the reason, so the test using it
// fails with that text instead of dereferencing null.
const LeapSeconds& systemTable() {
  std::string error;
  const LeapSeconds* table = LeapSeconds::system(&error);
  if (table == nullptr) throw std::runtime_error(error);
  return *table;
}

// The 64-bit type makes the products below 64-bit too: 1300000000 * kSecond is 1.3e18, far beyond
// 32 bits but within int64_t.
constexpr int64_t kSecond = 1000000000;

struct UtcCase {
  int64_t gpsNanoseconds;
  const char* utc;
};

// For 1167264018 s, adding the GPS epoch at Unix time 315964800 and taking off 18 leap seconds
// gives 1483228800, the start of 2017. One second earlier the clock must show :60 and not repeat
// :59.
TEST(UtcTime, GpsTimesAsUtcWithTheLeapSecondsOfTheSystemTable) {
  const UtcCase cases[] = {
      {0, "1980-01-06T00:00:00.000000000Z"},
      {1000000000 * kSecond, "2011-09-14T01:46:25.000000000Z"},
      {1300000000 * kSecond, "2021-03-17T07:06:22.000000000Z"},
      {1300000000 * kSecond + 5, "2021-03-17T07:06:22.000000005Z"},
      {1300000000 * kSecond + 999999999, "2021-03-17T07:06:22.999999999Z"},
      // The leap second at the end of 2016: GPS minus UTC goes from 17 to 18.
      {1167264016 * kSecond, "2016-12-31T23:59:59.000000000Z"},
      {1167264017 * kSecond + 500000000, "2016-12-31T23:59:60.500000000Z"},
      {1167264018 * kSecond, "2017-01-01T00:00:00.000000000Z"},
      // The first leap second after the epoch, at the end of June 1981.
      {46828799 * kSecond, "1981-06-30T23:59:59.000000000Z"},
      {46828800 * kSecond, "1981-06-30T23:59:60.000000000Z"},
      {46828801 * kSecond, "1981-07-01T00:00:00.000000000Z"},
      // Before the epoch, one second: the fraction stays positive.
      {-kSecond / 2, "1980-01-05T23:59:59.500000000Z"},
  };
  const LeapSeconds& table = systemTable();
  for (const UtcCase& c : cases) {
    EXPECT_EQ(table.isoUtc(c.gpsNanoseconds), c.utc) << c.gpsNanoseconds;
  }
}

// Takes whole GPS seconds. During a leap second the old difference still holds; the new one starts
// with the second after it.
TEST(UtcTime, GpsMinusUtcSteps) {
  const LeapSeconds& table = systemTable();
  EXPECT_EQ(table.gpsMinusUtc(0), 0);
  EXPECT_EQ(table.gpsMinusUtc(46828800), 0);  // the leap second itself
  EXPECT_EQ(table.gpsMinusUtc(46828801), 1);
  EXPECT_EQ(table.gpsMinusUtc(1000000000), 15);
  EXPECT_EQ(table.gpsMinusUtc(1167264017), 17);
  EXPECT_EQ(table.gpsMinusUtc(1167264018), 18);
  EXPECT_EQ(table.gpsMinusUtc(1300000000), 18);
  // Depends on the machine: the installed table must expire after November 2023.
  EXPECT_GT(table.expiresUnixSeconds(), 1700000000);
}

// The year 2000 has a 29 February and 2100 has none. The flag in the last row writes :60 for a
// time that would otherwise read 23:59:59.
TEST(UtcTime, CivilDates) {
  EXPECT_EQ(isoDateTime(0), "1970-01-01T00:00:00");
  EXPECT_EQ(isoDateTime(951782400), "2000-02-29T00:00:00");
  EXPECT_EQ(isoDateTime(4107542399), "2100-02-28T23:59:59");
  EXPECT_EQ(isoDateTime(-1), "1969-12-31T23:59:59");
  EXPECT_EQ(isoDateTime(1483228799, true), "2016-12-31T23:59:60");
}

// Dates in the table count from 1900, so 2208988800 is subtracted: 2272060800 becomes 63072000,
// the start of 1972. Tabs, blanks, CRLF, empty lines and trailing comments are accepted, and "#@"
// gives the expiry.
TEST(UtcTime, ReadsTheTableFormat) {
  std::string error;
  const auto table = LeapSeconds::parse(
      "# a comment\r\n#@\t3960057600\n\n2272060800\t10\t# 1 Jan 1972\n"
      "2287785600 11 # 1 Jul 1972\r\n#h 49db2447\n",
      error);
  ASSERT_TRUE(table) << error;
  ASSERT_EQ(table->steps().size(), 2u);
  EXPECT_EQ(table->steps()[0].unixSeconds, 63072000);
  EXPECT_EQ(table->steps()[1].taiMinusUtc, 11);
  EXPECT_EQ(table->expiresUnixSeconds(), 3960057600 - 2208988800);
}

struct BadTable {
  const char* text;
  const char* error;
};

// Each text breaks one rule, and the message must name the line where it is broken.
TEST(UtcTime, RefusesWhatIsNotATable) {
  const BadTable cases[] = {
      {"", "no leap seconds in the table"},
      {"# only comments\n", "no leap seconds in the table"},
      {"2272060800 10\nnot a line\n", "line 2: not \"NTP-seconds TAI-UTC\""},
      {"2272060800\n", "line 1: not \"NTP-seconds TAI-UTC\""},
      {"2272060800 10x\n", "line 1: not \"NTP-seconds TAI-UTC\""},
      {"2287785600 11\n2272060800 10\n", "line 2: the dates do not increase"},
      {"#@ soon\n2272060800 10\n", "line 1: the expiry date is not a number"},
  };
  for (const BadTable& c : cases) {
    // A new string per row keeps an earlier message from passing for this one.
    std::string error;
    EXPECT_FALSE(LeapSeconds::parse(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace test_utc_time
