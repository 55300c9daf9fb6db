// The diagnostics module: prefixes, error lines that leave std::cerr alone,
// log lines that skip a stream showing nothing but leave it in the state the
// line would have left it in, and the twin lines.
#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "logging/diagnostics_internal.h"
#include "testing/support/capture.h"

namespace test_diagnostics {
namespace {

using quarvel_diag::ErrorLine;
using quarvel_diag::LogLine;
using quarvel_diag::Origin;

// An Origin given only a name gets "() - " after it; a second argument replaces that ending
// completely. scopedOrigin joins the name with "::" instead of " - ".
TEST(Diagnostics, PrefixOfAFunction) {
  struct Case {
    Origin origin;
    const char* prefix;
  };
  const Case cases[] = {
      {Origin("readKovoEventData"), "quarvel - readKovoEventData() - "},
      {Origin("validateFileName", "(): "), "quarvel - validateFileName(): "},
      {Origin("getKovoEvbSignalThresholdX", "(int) : "),
       "quarvel - getKovoEvbSignalThresholdX(int) : "},
      {Origin("readKovoEventData", " - "), "quarvel - readKovoEventData - "},
      {quarvel_diag::scopedOrigin("getKovoEventNextLsData"),
       "quarvel::getKovoEventNextLsData() - "},
  };
  for (const Case& c : cases) EXPECT_EQ(quarvel_diag::prefix(c.origin), c.prefix);
}

TEST(Diagnostics, ErrorLinesAreDecimalAndLeaveTheStateOfStandardError) {
  // The flags are put back before the checks run, so a failing check does not print its numbers in
  // hexadecimal.
  const std::ios_base::fmtflags saved = std::cerr.flags();
  std::cerr << std::hex << std::uppercase;
  testsupport::CapturedOutput capture;
  // The temporary dies at the end of the statement, and the line is complete with its newline by
  // then. 255 must not come out as FF although std::cerr is set to uppercase hexadecimal.
  ErrorLine(Origin("f")) << "got " << 255 << ", " << -17L << " and " << 65535u << ' ' << 'x';
  // Without an origin there is no prefix. An unsigned char is written as a character and a
  // uint16_t as a number, hence "A10".
  ErrorLine() << "bytes " << static_cast<unsigned char>('A') << static_cast<uint16_t>(10);
  capture.stop();
  const std::ios_base::fmtflags after = std::cerr.flags();
  std::cerr.flags(saved);
  EXPECT_EQ(capture.err(), "quarvel - f() - got 255, -17 and 65535 x\nbytes A10\n");
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(after & std::ios_base::basefield, std::ios_base::hex);
  EXPECT_NE(after & std::ios_base::uppercase, 0);
}

// What a stream holds and its format state after the same insertions made
// directly and through a LogLine.
struct Written {
  std::string text;
  std::ios_base::fmtflags flags;
  std::streamsize width;
  char fill;
};

template <typename Insert>
Written direct(bool connected, Insert insert) {
  std::ostringstream sink;
  // A null buffer puts the stream in a bad state: insertions write nothing, but manipulators still
  // change its flags. That gives the state a skipped log line has to reproduce.
  std::ostream stream(connected ? sink.rdbuf() : nullptr);
  insert(stream);
  stream << std::endl;
  return {sink.str(), stream.flags(), stream.width(), stream.fill()};
}

template <typename Insert>
Written throughLogLine(bool connected, Insert insert) {
  std::ostringstream sink;
  std::ostream stream(connected ? sink.rdbuf() : nullptr);
  {
    // The inner block ends the LogLine before the sink and the flags are read; the result is
    // compared with text that already has its line end.
    LogLine line(stream);
    insert(line);
  }
  return {sink.str(), stream.flags(), stream.width(), stream.fill()};
}

TEST(Diagnostics, LogLinesAreWhatDirectInsertionWouldBe) {
  // The generic parameter lets the same insertions run on a std::ostream and on a LogLine. Ending
  // on std::hex leaves a base other than the default, so a lost manipulator shows in the flags.
  const auto insert = [](auto& out) {
    out << "word " << std::hex << 255 << " then " << std::dec << 10 << " and " << std::hex;
  };
  for (bool connected : {true, false}) {
    const Written expected = direct(connected, insert);
    const Written got = throughLogLine(connected, insert);
    EXPECT_EQ(got.text, expected.text) << connected;
    EXPECT_EQ(got.flags, expected.flags) << connected;
    EXPECT_EQ(got.width, expected.width) << connected;
    EXPECT_EQ(got.fill, expected.fill) << connected;
  }
  // Fixed values for the reference itself, so that the comparison above cannot pass with both
  // sides wrong in the same way.
  EXPECT_EQ(direct(true, insert).text, "word ff then 10 and \n");
  EXPECT_EQ(direct(false, insert).flags & std::ios_base::basefield, std::ios_base::hex);
}

TEST(Diagnostics, LogLineWithAnOriginAndTheDecimalTest) {
  std::ostringstream sink;
  std::ostream shown(sink.rdbuf());
  shown << std::hex;
  // Without the std::dec in the chain the 12 would come out as "c", since the stream starts in
  // hexadecimal.
  LogLine(shown, Origin("getKovoEventEventType", "() : ")) << "returning :" << std::dec << 12;
  EXPECT_EQ(sink.str(), "quarvel - getKovoEventEventType() : returning :12\n");

  std::ostream hidden(nullptr);
  hidden << std::hex;
  // The answer tells whether the stream shows anything, but the switch to decimal happens either
  // way; a caller that skips the line still leaves the stream as if it had been written.
  EXPECT_FALSE(quarvel_diag::showsDecimalLine(hidden));
  EXPECT_EQ(hidden.flags() & std::ios_base::basefield, std::ios_base::dec);
  // Set again because the LogLine above left the stream decimal, which would make the last check
  // pass on its own.
  shown << std::hex;
  EXPECT_TRUE(quarvel_diag::showsDecimalLine(shown));
  EXPECT_EQ(shown.flags() & std::ios_base::basefield, std::ios_base::dec);
}

TEST(Diagnostics, TwinLinesInTheirOrder) {
  std::ostringstream sink;
  std::ostream log(sink.rdbuf());
  // The text has no number to reveal the base, so the switch to decimal is checked on the flags at
  // the end.
  log << std::hex;
  testsupport::CapturedOutput capture;
  quarvel_diag::errorThenLog("first", log);
  quarvel_diag::logThenError(log, "second");
  capture.stop();
  EXPECT_EQ(capture.err(), "first\nsecond\n");
  EXPECT_EQ(sink.str(), "first\nsecond\n");
  EXPECT_EQ(log.flags() & std::ios_base::basefield, std::ios_base::dec);
}

}  // namespace
}  // namespace test_diagnostics
