/*
 * Builds T2 and T3 messages byte by byte and compares the text the kovo dump functions produce
 * from them with exact expected text. The builders write a length word counted in 16-bit shorts,
 * and the tests hand the bytes over through amsg() or t2Body(). T2 dumps print to standard output,
 * while T3 dumps return a string and leave their diagnostics to the log streams and syslog.
 * CapturedOutput collects what is printed and the shared syslogCalls list collects syslog calls,
 * so that list has to be cleared before a scenario counts its entries.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/support/capture.h"
#include "testing/support/message_bytes.h"
#include "testing/support/reader_scope.h"
#include "testing/support/syslog_capture.h"

namespace test_message_dumps {
namespace {

using testsupport::kLogErr;
using testsupport::kLogWarning;
using testsupport::MessageBytes;
using testsupport::syslogCalls;

// One entry takes four bytes in the message. The dump joins b0, b1 and b2 with the highest byte
// first and multiplies by 64: 0x010203 is 66051, printed as 4227264.
struct T2Entry {
  uint8_t b0, b1, b2;
  char adc;
};

// A T2 message whose length word covers exactly its bytes.
MessageBytes t2Message(uint16_t tag, uint16_t lsid, uint16_t t0Low, uint16_t t0High,
                       const std::vector<T2Entry>& entries, size_t spareBytes = 0) {
  MessageBytes message;
  // Five fixed shorts make 10 bytes. Four entries add 16, giving 26 bytes and a length word of 13.
  // spareBytes should be even, since half a short would be lost in the division.
  const size_t bytes = 10 + 4 * entries.size() + spareBytes;
  // The low word of the time stamp comes before the high word.
  message.put16(static_cast<uint16_t>(bytes / 2)).put16(tag).put16(lsid).put16(t0Low).put16(t0High);
  for (const T2Entry& e : entries) message.put8(e.b0).put8(e.b1).put8(e.b2).put8(e.adc);
  // The filler is non-zero, so an entry wrongly read from it would show up as a line of its own.
  for (size_t i = 0; i < spareBytes; ++i) message.put8(0xEE);
  return message;
}

// Takes six bytes in the message: two for lsid, one for sec and three for nsec.
struct T3Station {
  uint16_t lsid;
  uint8_t sec;
  uint32_t nsec;  // low 24 bits
};

// A T3 list message of `length` words holding exactly those bytes; stations
// beyond what the length covers are not written.
MessageBytes t3Message(uint16_t length, uint16_t evno, const std::vector<T3Station>& stations) {
  MessageBytes message;
  // These two words are written even for length 0 or 1, so the start of the message can be read
  // whatever the length claims.
  message.put16(length).put16(0);
  // For lengths below 3 the event number is left out, because the message ends before it.
  if (length >= 3) message.put16(evno);
  for (const T3Station& s : stations) {
    message.put16(s.lsid).put8(s.sec);
    // The highest of the three bytes goes first: 100000 is 0x0186A0 and is written as 01, 86, A0.
    // Bits above the 24th are dropped.
    message.put8(static_cast<uint8_t>(s.nsec >> 16))
        .put8(static_cast<uint8_t>(s.nsec >> 8))
        .put8(static_cast<uint8_t>(s.nsec));
  }
  while (message.size() < 2u * length) message.put8(0xEE);
  return message;
}

// The first entry reveals a wrong byte order, the second and third are the smallest and largest
// values, and the last has the top bit set, which must not turn the number negative.
const std::vector<T2Entry> kFourEntries = {
    {0x01, 0x02, 0x03, 'A'}, {0, 0, 0, 'B'}, {0xFF, 0xFF, 0xFF, 'C'}, {0x80, 0, 1, 'D'}};

// Fits messages with four entries and no spare bytes: 5 fixed shorts plus 4 x 2.
const char kT2Envelope13[] =
    "dumpT2Amsg - dumping T2 AMSG:\n"
    "\t AMSG-length\t: 13\n";

// Belongs to lsid 17 with the time stamp words 2 and 1: 1 x 65536 + 2 = 65538, or 0x10002.
const char kT2BodyHeader[] =
    "dumpT2Body - dumpingT2BODY:\n"
    "\t T2BODY-LSID\t: 17\n"
    "dumpT2Body  - the 2 UINT16 of gps timestamp: 0x2 - 0x1\n"
    "dumpT2Body  - composed gps timestamp: 0x10002\n"
    "\t T2BODY-t0\t: 65538\n";

// The three-byte values times 64: 0xFFFFFF gives 1073741760 and 0x800001 gives 536870976.
const char kT2FourEntryLines[] =
    "dumpT2Body - T2 0 = 4227264, ADC = A\n"
    "dumpT2Body - T2 1 = 0, ADC = B\n"
    "dumpT2Body - T2 2 = 1073741760, ADC = C\n"
    "dumpT2Body - T2 3 = 536870976, ADC = D\n";

// Nine shorts are 18 bytes. Less the 6 bytes before the first station, 12 remain for two stations.
const char kT3CountLines9[] =
    "getLSInfCountFromT3ListRcMsg() - total length of list message (count of shorts): 9\n"
    "getLSInfCountFromT3ListRcMsg() total size of all T3STATION informations (bytes): 12\n";

// The example list: evno 300, stations 5 and 122.
MessageBytes exampleT3Message() { return t3Message(9, 300, {{5, 1, 100000}, {122, 0, 16}}); }

class MessageDumps : public ::testing::Test {
 protected:
  // The list is global and would otherwise still hold the calls of an earlier test.
  void SetUp() override { syslogCalls.clear(); }

 private:
  // Level 3 connects all the log streams, so the count lines of the T3 functions reach the
  // captured output.
  testsupport::LogLevelScope level_{3};
};

TEST_F(MessageDumps, T2MessagePrintsEnvelopeCountAndEveryEntry) {
  MessageBytes message = t2Message(9, 17, 2, 1, kFourEntries);
  // Checks the builder itself first, so that a wrong dump can't be blamed on a wrong message.
  ASSERT_EQ(message.size(), 26u);
  testsupport::CapturedOutput capture;
  kovo::dumpT2Amsg(message.amsg());
  EXPECT_EQ(capture.out(), std::string(kT2Envelope13) +
                               "\t AMSG-tag\t: 9\n"
                               "\t AMSG - dumping T2BODY with 4 T2s\t:\n" +
                               kT2BodyHeader + kT2FourEntryLines);
  EXPECT_EQ(capture.err(), "");
  EXPECT_TRUE(syslogCalls.empty());
}

TEST_F(MessageDumps, T2MessageWithAnotherTagPrintsTheBodyHeaderOnly) {
  // The same bytes as above except for the tag. The count drops to 0, but the length still covers
  // the fixed part, so the body header is printed.
  MessageBytes message = t2Message(8, 17, 2, 1, kFourEntries);
  testsupport::CapturedOutput capture;
  kovo::dumpT2Amsg(message.amsg());
  EXPECT_EQ(capture.out(),
            std::string(kT2Envelope13) +
                "\t AMSG-tag\t: 8\n"
                "getT2countFromAmsg - received tag 8 but processing only LS_T2 => processing "
                "aborted!\n"
                "\t AMSG - dumping T2BODY with 0 T2s\t:\n" +
                kT2BodyHeader);
}

// The count is (length - 5) / 2 rounded down: lengths 5 and 6 give 0 and length 8 gives 1. The two
// spare bytes are half an entry and must not be dumped.
TEST_F(MessageDumps, T2EntriesStopAtTheLastWholeEntryTheLengthCovers) {
  const struct {
    size_t entries;
    size_t spareBytes;
    const char* countLine;
  } cases[] = {
      {0, 0, "\t AMSG - dumping T2BODY with 0 T2s\t:\n"},  // length 5
      {0, 2, "\t AMSG - dumping T2BODY with 0 T2s\t:\n"},  // length 6
      {1, 2, "\t AMSG - dumping T2BODY with 1 T2s\t:\n"},  // length 8
  };
  for (const auto& c : cases) {
    // Takes the first entries of the common list, so the expected line for entry 0 stays the same.
    const std::vector<T2Entry> entries(kFourEntries.begin(), kFourEntries.begin() + c.entries);
    MessageBytes message = t2Message(9, 17, 2, 1, entries, c.spareBytes);
    testsupport::CapturedOutput capture;
    kovo::dumpT2Amsg(message.amsg());
    std::string expected =
        "dumpT2Amsg - dumping T2 AMSG:\n\t AMSG-length\t: " + std::to_string(message.size() / 2) +
        "\n\t AMSG-tag\t: 9\n" + c.countLine + kT2BodyHeader;
    if (c.entries == 1) expected += "dumpT2Body - T2 0 = 4227264, ADC = A\n";
    EXPECT_EQ(capture.out(), expected) << "length " << message.size() / 2;
  }
}

TEST_F(MessageDumps, T2MessageShorterThanItsFixedPartPrintsNoBody) {
  // The tag line and a possible complaint about the tag come before the length check, so they are
  // expected even when no body follows.
  const struct {
    uint16_t length;
    uint16_t tag;
    const char* tagLines;
  } cases[] = {
      {0, 9, "\t AMSG-tag\t: 9\n"},
      {2, 9, "\t AMSG-tag\t: 9\n"},
      {3, 9, "\t AMSG-tag\t: 9\n"},
      {4, 9, "\t AMSG-tag\t: 9\n"},
      // Another tag gives count 0, but there is still no body to print.
      {4, 8,
       "\t AMSG-tag\t: 8\n"
       "getT2countFromAmsg - received tag 8 but processing only LS_T2 => processing "
       "aborted!\n"},
  };
  for (const auto& c : cases) {
    // The envelope is always there; beyond it exactly what the length says.
    MessageBytes message;
    // Length and tag are written even when the length word claims less, because the dump prints
    // both in any case.
    message.put16(c.length).put16(c.tag);
    while (message.size() < 2u * c.length) message.put8(0xEE);
    // Cleared in each round, since the check below expects exactly one call.
    syslogCalls.clear();
    testsupport::CapturedOutput capture;
    kovo::dumpT2Amsg(message.amsg());
    // The same text is expected twice, on standard output and in syslog.
    const std::string error = "dumpT2Amsg() : T2 message of length " + std::to_string(c.length) +
                              " is shorter than its 5 fixed shorts => no T2BODY dumped";
    EXPECT_EQ(capture.out(), "dumpT2Amsg - dumping T2 AMSG:\n\t AMSG-length\t: " +
                                 std::to_string(c.length) + "\n" + c.tagLines + error + "\n")
        << "length " << c.length << " tag " << c.tag;
    ASSERT_EQ(syslogCalls.size(), 1u);
    EXPECT_EQ(syslogCalls[0].priority, kLogWarning);
    // The message is passed as an argument to "%s", so percent signs in it could not be taken for
    // format directives.
    EXPECT_EQ(syslogCalls[0].format, "%s");
    EXPECT_EQ(syslogCalls[0].text, error);
  }
}

TEST_F(MessageDumps, T2BodyPrintsTimeStampWordsInUpperCaseHexAndT0Signed) {
  // The second case sets the top bit. The hexadecimal line shows the pattern 0x8000ABCD, while t0
  // is signed: 2147527629 - 4294967296 = -2147439667. The hexadecimal numbers are not padded with
  // zeros.
  const struct {
    uint16_t low, high;
    const char* lines;
  } cases[] = {
      {2, 1,
       "dumpT2Body  - the 2 UINT16 of gps timestamp: 0x2 - 0x1\n"
       "dumpT2Body  - composed gps timestamp: 0x10002\n"
       "\t T2BODY-t0\t: 65538\n"},
      {0xabcd, 0x8000,
       "dumpT2Body  - the 2 UINT16 of gps timestamp: 0xABCD - 0x8000\n"
       "dumpT2Body  - composed gps timestamp: 0x8000ABCD\n"
       "\t T2BODY-t0\t: -2147439667\n"},
      {0, 0,
       "dumpT2Body  - the 2 UINT16 of gps timestamp: 0x0 - 0x0\n"
       "dumpT2Body  - composed gps timestamp: 0x0\n"
       "\t T2BODY-t0\t: 0\n"},
  };
  for (const auto& c : cases) {
    // The largest lsid shows that this field is printed unsigned, and the entry 0, 0, 1 shows the
    // factor 64 on its own.
    MessageBytes message = t2Message(9, 65535, c.low, c.high, {{0, 0, 1, 'z'}});
    testsupport::CapturedOutput capture;
    kovo::dumpT2Body(message.t2Body(), 1);
    EXPECT_EQ(capture.out(), std::string("dumpT2Body - dumpingT2BODY:\n"
                                         "\t T2BODY-LSID\t: 65535\n") +
                                 c.lines + "dumpT2Body - T2 0 = 64, ADC = z\n");
  }
}

TEST_F(MessageDumps, T2BodyPrintsTheCountItIsGiven) {
  MessageBytes message = t2Message(9, 17, 2, 1, kFourEntries);
  testsupport::CapturedOutput capture;
  // dumpT2Body relies on the count from its caller and does not look at the length word. The
  // message holds four entries, yet two and then none are printed, so a caller must not pass more
  // than there are.
  kovo::dumpT2Body(message.t2Body(), 2);
  kovo::dumpT2Body(message.t2Body(), 0);
  EXPECT_EQ(capture.out(), std::string(kT2BodyHeader) +
                               "dumpT2Body - T2 0 = 4227264, ADC = A\n"
                               "dumpT2Body - T2 1 = 0, ADC = B\n" +
                               kT2BodyHeader);
}

TEST_F(MessageDumps, T2NullPointersAreLoggedAndPrintNothingElse) {
  const struct {
    const char* name;
    void (*dump)();
    const char* line;
  } cases[] = {
      {"message", [] { kovo::dumpT2Amsg(nullptr); },
       "dumpT2Amsg() received NULL pointer to AMSG..."},
      {"body", [] { kovo::dumpT2Body(nullptr, 3); },
       "dumpT2Body() received NULL pointer to T2BODY..."},
  };
  for (const auto& c : cases) {
    syslogCalls.clear();
    testsupport::CapturedOutput capture;
    c.dump();
    EXPECT_EQ(capture.out(), std::string(c.line) + "\n") << c.name;
    ASSERT_EQ(syslogCalls.size(), 1u) << c.name;
    // A null pointer is logged as an error, whereas a message that is too short is logged as a
    // warning.
    EXPECT_EQ(syslogCalls[0].priority, kLogErr);
    EXPECT_EQ(syslogCalls[0].format, "%s");
    EXPECT_EQ(syslogCalls[0].text, c.line);
  }
}

TEST_F(MessageDumps, T3MessageListsEveryStation) {
  MessageBytes message = exampleT3Message();
  // Six bytes before the first station and two stations of six bytes each.
  ASSERT_EQ(message.size(), 18u);
  testsupport::CapturedOutput capture;
  const std::string text = kovo::dumpT3List(message.amsg());
  // Seconds and nanoseconds appear in lower-case hexadecimal and then in decimal: 0x186a0 is
  // 100000. Station numbers are padded to three places.
  EXPECT_EQ(text,
            "Dumping T3 event request list with 2 station informations from AMSG ...\n"
            "evno : 300, length: 9 => 2 LS informations in T3 list\n"
            "  0: LS   5 has time (sec + ns) 0x1: 0x186a0 (as dec: 1:100000 ) \n"
            "  1: LS 122 has time (sec + ns) 0x0: 0x10 (as dec: 0:16 ) \n");
  // The dump itself is only returned. What is printed are the two lines from counting the
  // stations.
  EXPECT_EQ(capture.out(), kT3CountLines9);
  EXPECT_TRUE(syslogCalls.empty());
}

TEST_F(MessageDumps, T3MessageShortIsOneLineOfStations) {
  MessageBytes message = exampleT3Message();
  testsupport::CapturedOutput capture;
  const std::string text = kovo::dumpT3ListShort(message.amsg());
  // A comma and a space follow the last station too, before the newline.
  EXPECT_EQ(text,
            "T3 list contains 2 stations: evno : 300, length: 9 => 2 LS informations in T3 list, "
            "stations are:   5, 122, \n");
  EXPECT_EQ(capture.out(), kT3CountLines9);
}

TEST_F(MessageDumps, T3MessageFieldsAreUnsignedAndStationsStopWithTheLength) {
  // Length 8 covers one station and two spare bytes; evno uses all 16 bits;
  // sec and nsec take their largest values.
  MessageBytes message = t3Message(8, 65535, {{65535, 255, 0xFFFFFF}});
  // Of the 16 bytes, 6 come before the stations. The other 10 hold one station and 4 bytes of
  // filler, too few for a second one.
  ASSERT_EQ(message.size(), 16u);
  testsupport::CapturedOutput capture;
  // 65535 is wider than the three padded places and is printed in full. 0xFFFFFF gives 16777215,
  // so no field is taken as negative.
  EXPECT_EQ(kovo::dumpT3List(message.amsg()),
            "Dumping T3 event request list with 1 station informations from AMSG ...\n"
            "evno : 65535, length: 8 => 1 LS informations in T3 list\n"
            "  0: LS 65535 has time (sec + ns) 0xff: 0xffffff (as dec: 255:16777215 ) \n");
  EXPECT_EQ(kovo::dumpT3ListShort(message.amsg()),
            "T3 list contains 1 stations: evno : 65535, length: 8 => 1 LS informations in T3 "
            "list, stations are: 65535, \n");
}

TEST_F(MessageDumps, T3MessageIndexStaysDecimalFromTheTenthStation) {
  std::vector<T3Station> stations;
  for (uint16_t i = 0; i < 11; ++i) stations.push_back({static_cast<uint16_t>(10 + i), 0, 255});
  // Three shorts before the stations and three for each of the 11 stations: a length of 36.
  MessageBytes message = t3Message(3 + 3 * 11, 1, stations);
  testsupport::CapturedOutput capture;
  const std::vector<std::string> lines = testsupport::lines(kovo::dumpT3List(message.amsg()));
  capture.stop();
  // Two heading lines and eleven stations.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[2], "  0: LS  10 has time (sec + ns) 0x0: 0xff (as dec: 0:255 ) ");
  // The line before ends its numbers after switching between bases. If hexadecimal were still
  // active, index 10 would read a and station 20 would read 14.
  EXPECT_EQ(lines[12], " 10: LS  20 has time (sec + ns) 0x0: 0xff (as dec: 0:255 ) ");
}

TEST_F(MessageDumps, T3MessageWithoutStationsOrTooShort) {
  // Length 3 leaves no station bytes and length 5 leaves 4, less than the 6 of a station, so both
  // are valid empty lists. Below 3 the event number is missing, which is an error with an empty
  // result.
  const struct {
    uint16_t length;
    const char* result;
    bool error;
  } cases[] = {
      {3, " - empty T3 list - ", false},
      {5, " - empty T3 list - ", false},
      {2, "", true},
      {1, "", true},
      {0, "", true},
  };
  const struct {
    const char* name;
    // The lambdas give both functions one pointer type and pick the AMSG version of the overloaded
    // dumpT3List.
    std::string (*dump)(AMSG*);
    const char* error;
  } dumps[] = {
      {"list", [](AMSG* a) { return kovo::dumpT3List(a); },
       "dumpT3List() : error in getLSInfCountFromT3ListRcMsg()"},
      {"short", [](AMSG* a) { return kovo::dumpT3ListShort(a); },
       "dumpT3ListShort() : error in getLSInfCountFromT3ListRcMsg()"},
  };
  for (const auto& d : dumps) {
    for (const auto& c : cases) {
      MessageBytes message = t3Message(c.length, 300, {});
      syslogCalls.clear();
      testsupport::CapturedOutput capture;
      EXPECT_EQ(d.dump(message.amsg()), c.result) << d.name << " length " << c.length;
      const std::vector<std::string> lines = testsupport::lines(capture.out());
      // The two count lines of getLSInfCountFromT3ListRcMsg, then the error.
      ASSERT_EQ(lines.size(), c.error ? 3u : 2u) << d.name << " length " << c.length;
      if (!c.error) {
        // An empty list is a normal result and leaves no trace in syslog.
        EXPECT_TRUE(syslogCalls.empty());
        continue;
      }
      EXPECT_EQ(lines[2], d.error);
      ASSERT_EQ(syslogCalls.size(), 1u);
      EXPECT_EQ(syslogCalls[0].priority, kLogWarning);
      EXPECT_EQ(syslogCalls[0].format, "%s");
      EXPECT_EQ(syslogCalls[0].text, d.error);
    }
  }
}

TEST_F(MessageDumps, T3MessageNullPointersAreLoggedWithEmptyResults) {
  const struct {
    const char* name;
    std::string (*dump)();
    const char* line;
  } cases[] = {
      {"list", [] { return kovo::dumpT3List(static_cast<AMSG*>(nullptr)); },
       "dumpT3List() received NULL pointer to AMSG..."},
      {"short", [] { return kovo::dumpT3ListShort(nullptr); },
       "dumpT3ListShort() received NULL pointer to AMSG..."},
  };
  for (const auto& c : cases) {
    syslogCalls.clear();
    testsupport::CapturedOutput capture;
    EXPECT_EQ(c.dump(), "") << c.name;
    EXPECT_EQ(capture.out(), std::string(c.line) + "\n") << c.name;
    EXPECT_EQ(capture.err(), "") << c.name;
    ASSERT_EQ(syslogCalls.size(), 1u) << c.name;
    EXPECT_EQ(syslogCalls[0].priority, kLogErr);
    EXPECT_EQ(syslogCalls[0].format, "%s");
    EXPECT_EQ(syslogCalls[0].text, c.line);
  }
}

TEST_F(MessageDumps, T3ListInMemoryListsEveryEntry) {
  // Exactly the entries the length announces; -1 prints as its pattern.
  std::vector<kovo::t3_ls_info> stations = {{5, 100000}, {122, -1}};
  // Here the length counts bytes: 4 + 2 x 8 = 20. The event number is above the largest signed
  // 32-bit value and must be printed unsigned. The list borrows the vector's memory, so the vector
  // has to outlive it.
  kovo::t3_event_request_list list{20, 4000000000u, stations.data()};
  testsupport::CapturedOutput capture;
  EXPECT_EQ(kovo::dumpT3List(&list),
            "Dumping T3 event request list with 2 station informations from t3_event_request_list "
            "...\n"
            "evno : 4000000000, length: 20 => 2 LS informations in T3 list \n"
            "  0: LS   5 has time 0x186a0\n"
            "  1: LS 122 has time 0xffffffff\n");
  // Unlike the dump of a message, this one prints no count lines.
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
  EXPECT_TRUE(syslogCalls.empty());
}

TEST_F(MessageDumps, T3ListInMemorySwitchesBackToDecimalForEveryIndex) {
  std::vector<kovo::t3_ls_info> stations;
  // The time 0x1f leaves hexadecimal output behind after each entry, so a missing switch back
  // would show at index 10 and in the station numbers.
  for (int i = 0; i < 11; ++i) stations.push_back({10 + i, 0x1f});
  // 4 + 8 x 11 = 92; 99 still gives 11 entries.
  kovo::t3_event_request_list list{99, 1, stations.data()};
  const std::vector<std::string> lines = testsupport::lines(kovo::dumpT3List(&list));
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[2], "  0: LS  10 has time 0x1f");
  EXPECT_EQ(lines[11], "  9: LS  19 has time 0x1f");
  EXPECT_EQ(lines[12], " 10: LS  20 has time 0x1f");
}

TEST_F(MessageDumps, T3ListInMemoryFailures) {
  // Lengths 4 and 11 hold no whole entry and give an empty string silently. Length 12 announces
  // one entry, so the missing array matters there. Length 3 and the largest 32-bit value are
  // refused by the count.
  const struct {
    const char* name;
    bool null;
    uint32_t length;
    bool stations;
    const char* out;
    const char* err;
  } cases[] = {
      {"null list", true, 0, false, "",
       "dumpT3List() received NULL pointer to t3_event_request_list...\n"},
      {"no entries", false, 4, true, "", ""},
      {"no entries, length 11", false, 11, true, "", ""},
      {"length below 4", false, 3, true, "dumpT3List() : error in getLSInfCountFromT3List()\n", ""},
      {"length 2^32 - 1", false, 0xFFFFFFFFu, true,
       "dumpT3List() : error in getLSInfCountFromT3List()\n", ""},
      {"entries missing", false, 12, false, "",
       "dumpT3List() received NULL pointer to stations of t3_event_request_list...\n"},
  };
  // One entry is enough, because none of the cases with an array announces an entry that could be
  // read.
  kovo::t3_ls_info entry{1, 2};
  for (const auto& c : cases) {
    kovo::t3_event_request_list list{c.length, 300, c.stations ? &entry : nullptr};
    syslogCalls.clear();
    testsupport::CapturedOutput capture;
    // The conditional expression has the type of &list, which selects the overload without a cast.
    EXPECT_EQ(kovo::dumpT3List(c.null ? nullptr : &list), "") << c.name;
    EXPECT_EQ(capture.out(), c.out) << c.name;
    EXPECT_EQ(capture.err(), c.err) << c.name;
    // These failures go to standard output or standard error but not to syslog, in contrast to the
    // dumps of messages.
    EXPECT_TRUE(syslogCalls.empty()) << c.name;
  }
}

TEST_F(MessageDumps, T3DumpsLeaveTheirLogStreamsInDecimal) {
  MessageBytes message = exampleT3Message();
  // With the base left in hexadecimal the 12 bytes in the count lines would be printed as c.
  llout2 << std::hex;  // left by another writer
  testsupport::CapturedOutput capture;
  kovo::dumpT3List(message.amsg());
  EXPECT_EQ(capture.out(), kT3CountLines9);
  // The stream ends up in decimal; the hexadecimal setting from before the call is not brought
  // back.
  EXPECT_EQ(llout2.flags() & std::ios::basefield, std::ios::dec);
}

TEST(MessageDumpsSilent, T2DumpPrintsOnStandardOutputWhateverTheLogLevel) {
  // Runs without the fixture, which would set level 3. At level 0 the T2 dump must still be
  // complete, so it can't depend on the higher log streams.
  testsupport::LogLevelScope level(0);
  MessageBytes message = t2Message(9, 17, 2, 1, kFourEntries);
  testsupport::CapturedOutput capture;
  kovo::dumpT2Amsg(message.amsg());
  const std::vector<std::string> lines = testsupport::lines(capture.out());
  // Two envelope lines, the tag, the count, five lines of body header and four entries.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[12], "dumpT2Body - T2 3 = 536870976, ADC = D");
}

}  // namespace
}  // namespace test_message_dumps
