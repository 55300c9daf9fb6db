/*
 * Pins the byte layout of the DAQ message records and the arithmetic that turns a length field
 * into a number of entries. Messages are built byte by byte and read back through the record
 * structs, so the count tests rest on the layout tests. The count tests walk tables of lengths
 * chosen around the rounding points and compare captured output and recorded syslog calls with the
 * expected lines. The DaqMessages fixture empties the syslog record and sets the log level before
 * each of its tests.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/support/capture.h"
#include "testing/support/message_bytes.h"
#include "testing/support/reader_scope.h"
#include "testing/support/syslog_capture.h"

namespace test_daq_messages {
namespace {

using testsupport::kLogErr;
using testsupport::MessageBytes;
using testsupport::syslogCalls;

// The envelope only; the counts read nothing beyond it.
MessageBytes envelope(uint16_t length, uint16_t tag) {
  MessageBytes message;
  message.put16(length).put16(tag);
  return message;
}

class DaqMessages : public ::testing::Test {
 protected:
  void SetUp() override { syslogCalls.clear(); }

 private:
  // As a fixture member it lasts for the whole test body, so log lines are expected, or shown to
  // be absent, at level 3.
  testsupport::LogLevelScope level_{3};
};

// The fields follow each other without padding: a T3STATION is 2 bytes of LSID, 1 of sec and 3 of
// nsec, hence size 6. A gap would shift the fields read from a raw buffer and change the entry
// sizes the counts depend on.
TEST(DaqMessageLayout, RecordsHaveTheDaqByteLayout) {
  EXPECT_EQ(offsetof(AMSG, length), 0u);
  EXPECT_EQ(offsetof(AMSG, tag), 2u);
  EXPECT_EQ(offsetof(AMSG, body), 4u);
  EXPECT_EQ(offsetof(T2BODY, LSID), 0u);
  EXPECT_EQ(offsetof(T2BODY, t0), 2u);
  EXPECT_EQ(offsetof(T2BODY, ssec), 6u);
  EXPECT_EQ(sizeof(T2SSEC), 4u);
  EXPECT_EQ(offsetof(T2SSEC, nsec), 0u);
  EXPECT_EQ(offsetof(T2SSEC, adcByte), 3u);
  EXPECT_EQ(offsetof(T3BODY, evno), 0u);
  EXPECT_EQ(offsetof(T3BODY, stations), 2u);
  EXPECT_EQ(sizeof(T3STATION), 6u);
  EXPECT_EQ(offsetof(T3STATION, LSID), 0u);
  EXPECT_EQ(offsetof(T3STATION, sec), 2u);
  EXPECT_EQ(offsetof(T3STATION, nsec), 3u);
  // Messages may sit at any byte address of a caller's buffer.
  EXPECT_EQ(alignof(AMSG), 1u);
  EXPECT_EQ(alignof(T2BODY), 1u);
  EXPECT_EQ(alignof(T3BODY), 1u);
  // These 8 bytes are the step of the T3 list count: lengths 4, 12 and 20 give 0, 1 and 2 entries.
  EXPECT_EQ(sizeof(kovo::t3_ls_info), 8u);
  EXPECT_EQ(offsetof(kovo::t3_ls_info, time), 4u);
  EXPECT_EQ(LS_T2, 9);
}

TEST(DaqMessageLayout, FieldsReadLittleEndianWordsAtOddAddresses) {
  // One byte in front puts the message at an odd address.
  MessageBytes message;
  // After the filler come length, tag, LSID and the two t0 words, so the ssec entry starts at byte
  // 4 + 6 = 10 of the message.
  message.put8(0xEE).put16(13).put16(9).put16(0x1234).put16(0x0002).put16(0x0001);
  message.put8(0x01).put8(0x02).put8(0x03).put8('A');
  // The step is taken on a byte pointer; adding 1 to an AMSG pointer would skip a whole record.
  AMSG* amsg = reinterpret_cast<AMSG*>(reinterpret_cast<uint8_t*>(message.amsg()) + 1);
  EXPECT_EQ(amsg->length, 13);
  EXPECT_EQ(amsg->tag, 9);
  T2BODY* body = reinterpret_cast<T2BODY*>(amsg->body);
  EXPECT_EQ(body->LSID, 0x1234);
  EXPECT_EQ(body->t0[0], 2);
  EXPECT_EQ(body->t0[1], 1);
  EXPECT_EQ(body->ssec[0].adcByte, 'A');
  // The three bytes form 0x010203 = 66051, and 66051 * 64 = 4227264.
  EXPECT_EQ(kovo::getT2NSEC(&body->ssec[0]), 4227264);
}

// The expected counts equal (length - 5) / 2 rounded down: 13 gives 4, and 4 gives -1 where plain
// C++ integer division would give 0. Lengths below 5 therefore yield negative counts, which
// callers must expect.
TEST_F(DaqMessages, T2CountFollowsTheLengthWordWithFloorDivision) {
  const struct {
    uint16_t length;
    int count;
  } cases[] = {{0, -3}, {1, -2}, {2, -2}, {3, -1}, {4, -1}, {5, 0},
               {6, 0},  {7, 1},  {8, 1},  {9, 2},  {13, 4}, {65535, 32765}};
  for (const auto& c : cases) {
    MessageBytes message = envelope(c.length, 9);
    testsupport::CapturedOutput capture;
    EXPECT_EQ(kovo::getT2countFromAmsg(message.amsg()), c.count) << "length " << c.length;
    EXPECT_EQ(capture.out(), "") << "length " << c.length;
  }
}

TEST_F(DaqMessages, T2CountOfAnotherTagIsZeroWithItsLine) {
  // With tag 9 this length would count 4, so the 0 can only come from the tag.
  MessageBytes message = envelope(13, 8);
  testsupport::CapturedOutput capture;
  EXPECT_EQ(kovo::getT2countFromAmsg(message.amsg()), 0);
  EXPECT_EQ(capture.out(),
            "getT2countFromAmsg - received tag 8 but processing only LS_T2 => processing "
            "aborted!\n");
}

// The values match (length - 3) * 2 bytes divided by 6 in 64-bit unsigned arithmetic, then cut to
// int. Length 0 gives -6, which wraps; the quotient is 0x2AAAAAAAAAAAAAA9 and its low 32 bits are
// -1431655767. From length 3 on nothing wraps: 9 gives 12 / 6 = 2.
TEST_F(DaqMessages, T3MessageCountIncludesTheWrappedNegativeValues) {
  const struct {
    uint16_t length;
    int count;
  } cases[] = {{0, -1431655767}, {1, -1431655766}, {2, -1431655766}, {3, 0}, {4, 0},
               {5, 0},           {6, 1},           {8, 1},           {9, 2}, {65535, 21844}};
  for (const auto& c : cases) {
    MessageBytes message = envelope(c.length, 0);
    testsupport::CapturedOutput capture;
    EXPECT_EQ(kovo::getLSInfCountFromT3ListRcMsg(message.amsg()), c.count) << "length " << c.length;
    capture.stop();
  }
}

TEST_F(DaqMessages, T3MessageCountLogsItsSizesInDecimal) {
  MessageBytes message = envelope(9, 0);
  // In hexadecimal the 12 would appear as "c", so the expected text shows that the function sets
  // the base itself; it also leaves the stream decimal.
  llout2 << std::hex;  // left by another writer
  testsupport::CapturedOutput capture;
  EXPECT_EQ(kovo::getLSInfCountFromT3ListRcMsg(message.amsg()), 2);
  EXPECT_EQ(capture.out(),
            "getLSInfCountFromT3ListRcMsg() - total length of list message (count of shorts): "
            "9\n"
            "getLSInfCountFromT3ListRcMsg() total size of all T3STATION informations (bytes): "
            "12\n");
  EXPECT_EQ(llout2.flags() & std::ios::basefield, std::ios::dec);
}

// The counts equal (length - 4) / 8 rounded down, with the length taken as signed: 11 gives 0, 12
// gives 1, and 0xFFFFFFFF counts as -1, giving -5 / 8 and so -1.
TEST_F(DaqMessages, T3ListCountIsFlooredAndLogsNothing) {
  const struct {
    uint32_t length;
    int count;
  } cases[] = {{0, -1}, {2, -1}, {3, -1}, {4, 0},           {11, 0},
               {12, 1}, {19, 1}, {20, 2}, {0xFFFFFFFFu, -1}};
  for (const auto& c : cases) {
    kovo::t3_event_request_list list{c.length, 1, nullptr};
    testsupport::CapturedOutput capture;
    EXPECT_EQ(kovo::getLSInfCountFromT3List(&list), c.count) << "length " << c.length;
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "");
  }
  EXPECT_TRUE(syslogCalls.empty());
}

// A result of -1 does not by itself mean a null pointer, since a T2 length of 3 or 4 gives it too;
// the log and syslog lines tell them apart.
TEST_F(DaqMessages, NullPointersGiveMinusOneWithLogAndSyslogLines) {
  const struct {
    const char* name;
    int (*count)();
    const char* line;
  } cases[] = {
      {"T2", [] { return kovo::getT2countFromAmsg(nullptr); },
       "getT2countFromAmsg() received NULL pointer to AMSG..."},
      {"T3 message", [] { return kovo::getLSInfCountFromT3ListRcMsg(nullptr); },
       "getLSInfCountFromT3ListRcMsg() received NULL pointer to amsgp..."},
      {"T3 list", [] { return kovo::getLSInfCountFromT3List(nullptr); },
       "getLSInfCountFromT3List() received NULL pointer to t3_event_request_list..."},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the size of 1 below counts this call alone.
    syslogCalls.clear();
    testsupport::CapturedOutput capture;
    EXPECT_EQ(c.count(), -1) << c.name;
    EXPECT_EQ(capture.out(), std::string(c.line) + "\n") << c.name;
    ASSERT_EQ(syslogCalls.size(), 1u) << c.name;
    EXPECT_EQ(syslogCalls[0].priority, kLogErr);
    // The message travels as the argument of "%s", so a percent sign in it would not be read as a
    // format.
    EXPECT_EQ(syslogCalls[0].format, "%s");
    EXPECT_EQ(syslogCalls[0].text, c.line);
  }
}

// The first byte is the most significant, and the 24-bit value is multiplied by 64: {0, 1, 0}
// gives 256 * 64 = 16384. The largest input gives 1073741760, which still fits an int.
TEST_F(DaqMessages, T2SubSecondValueComposesTheThreeBytes) {
  const struct {
    uint8_t b0, b1, b2;
    int value;
  } cases[] = {{0x01, 0x02, 0x03, 4227264},
               {0, 0, 0, 0},
               {0, 0, 1, 64},
               {0, 1, 0, 16384},
               {0x80, 0, 0, 536870912},
               {0xFF, 0xFF, 0xFF, 1073741760}};
  for (const auto& c : cases) {
    // The ADC byte must not leak into the value.
    T2SSEC entry{{c.b0, c.b1, c.b2}, 0xFF};
    EXPECT_EQ(kovo::getT2NSEC(&entry), c.value)
        << int(c.b0) << " " << int(c.b1) << " " << int(c.b2);
  }
  testsupport::CapturedOutput capture;
  // Null gives 0 here, not -1 as in the count functions, and so looks the same as three zero
  // bytes.
  EXPECT_EQ(kovo::getT2NSEC(nullptr), 0);
  EXPECT_EQ(capture.out(), "getT2NSEC() received NULL pointer to T2SSEC...\n");
}

}  // namespace
}  // namespace test_daq_messages
