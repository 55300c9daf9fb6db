/*
 * Checks the text dumps of an event record and of a station block character by character, both the
 * string a dump returns and the lines it logs on the way. A builder::Block is turned by BlockWords
 * into the reader's memory layout and passed on as an EVENTBODY pointer while a CapturedOutput
 * gathers the output. The expected counts follow from the block's lengths: header_length less 12
 * gives the info words, and length less 15 fixed words and the info words gives the ADC words. Log
 * streams, their number base and the recorded syslog calls outlive a test, so tests set them
 * before use.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"
#include "testing/support/reader_scope.h"
#include "testing/support/syslog_capture.h"

namespace test_record_dumps {
namespace {

using testsupport::kLogErr;
using testsupport::syslogCalls;

// A station block in the in-memory layout (a block without the version word
// in the file gets it, as 0, at word 14), held in exactly `words` 16-bit
// words when given: a read beyond them leaves the allocation.
class BlockWords {
 public:
  // Bytes 28 and 29 are word 14, so the inserted zeros move the info and ADC words on to word 15,
  // where info_ADCbuffer begins. Without them the first info word would be read as the version.
  explicit BlockWords(const builder::Block& block, std::optional<size_t> words = std::nullopt) {
    builder::Bytes bytes = builder::encodeBlock(block);
    if (!block.hasVersionWord()) bytes.insert(bytes.begin() + 28, {0, 0});
    // With no count given the buffer takes the whole encoded block. A smaller count cuts the block
    // off, a larger one leaves zeros at the end.
    words_.assign(words.value_or(bytes.size() / 2), 0);
    // The second condition ends the copy at the last full pair of bytes, so a buffer larger than
    // the encoding is not filled from beyond it. Pairs are joined low byte first: 0x05, 0x0a
    // becomes 0x0a05.
    for (size_t i = 0; i < words_.size() && 2 * i + 1 < bytes.size(); ++i)
      words_[i] = static_cast<UINT16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  // The pointer leads into words_, so it is valid only as long as this object lives; keep the
  // BlockWords in a named variable while a dump uses it.
  EVENTBODY* get() { return reinterpret_cast<EVENTBODY*>(words_.data()); }

 private:
  std::vector<UINT16> words_;
};

// Fields with values that tell decimal from hexadecimal output.
builder::Block frenchBlock() {
  builder::Block block;
  block.hwType = builder::kFrench;
  block.lsid = 5;
  block.hwVersion = 1;  // LS_id 0x0a05 = 2565
  block.event_nr = 7;
  block.gpsSeconds = 0x12345678;
  block.gpsNanoseconds = 999999999;  // 0x3b9ac9ff
  block.trigger_flag = 0x1f;
  // In hexadecimal 300 would read 0x12c and the 200 below 0xc8, so a field printed in the wrong
  // base changes the text.
  block.trigger_pos = 300;
  block.sampling_freq = 200;
  block.channel_mask = 0x1;
  block.ADC_resolution = 12;
  // Tests attach 1, 3 or 20 ADC words without changing this value; the dumps take their ADC counts
  // from length and header_length, not from here.
  block.tracelength = 3;
  block.version = 4;
  return block;
}

// ADC bytes of the little-endian words first, first + 1, ...
builder::Bytes adcWords(size_t count, uint16_t first) {
  builder::Bytes bytes;
  for (size_t i = 0; i < count; ++i) {
    // The cast wraps past 0xffff. adcWords(20, 0x100) gives the words 0x100 to 0x113, low byte
    // first.
    const uint16_t word = static_cast<uint16_t>(first + i);
    bytes.push_back(static_cast<uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  return bytes;
}

// The fixed-field lines of the full dump for frenchBlock() with the given
// length, header_length and channel_mask.
std::string fullFixedLines(int length, int headerLength, const char* mask = "1") {
  // Only the two lengths and the mask vary; the other values repeat those of frenchBlock(), so a
  // change there has to be made here too. The mask is given as hexadecimal digits without the 0x,
  // which the text supplies.
  return "Dumping LS data eventbody:\n"
         "\tLength (dec) \t\t: " +
         std::to_string(length) +
         "\n"
         "\tevent_nr (dec) \t\t: 7\n"
         "\tLS_id (dec) \t\t: 0xa05\n"
         "\theader_length (dec) \t\t: " +
         std::to_string(headerLength) +
         "\n"
         "\tGPSseconds (hex) \t\t: 0x12345678\n"
         "\tGPSnanoseconds (hex) \t\t: 0x3b9ac9ff\n"
         "\ttrigger_flag (hex) \t\t: 0x1f\n"
         "\ttrigger_pos (dec) \t\t: 300\n"
         "\tsampling_freq (dec) \t\t: 200\n"
         "\tchannel_mask (hex) \t\t: 0x" +
         mask +
         "\n"
         "\tADC_resolution (dec) \t\t: 12\n"
         "\ttracelength (dec) \t\t: 3\n"
         "\tversion (dec) \t\t: 4\n";
}

class RecordDumps : public ::testing::Test {
 protected:
  // Each test gets a new fixture, but syslogCalls is shared, so calls left by an earlier test
  // would be counted in this one.
  void SetUp() override { syslogCalls.clear(); }

 private:
  // As a member, the scope begins before SetUp and lasts until after TearDown, so it covers the
  // whole test body.
  testsupport::LogLevelScope level_{3};
};

// The offsets are expected in the order the dump prints them, which is not ascending:
// additional_info at 30 comes before channel_mask at 22. data begins at 32, just where the
// struct's size ends, so it adds nothing to that size.
TEST(EventStructureDump, PrintsTheFixedLayoutNumbers) {
  const std::string expected =
      "KovoEvent:\n"
      "Sizeof struct ls_data: 32\n"
      "offsetof(length): 0\n"
      "offsetof(ls_id): 2\n"
      "offsetof(utc_second): 8\n"
      "offsetof(utc_nanoseconds): 12\n"
      "offsetof(triggerflag): 16\n"
      "offsetof(triggerpos): 18\n"
      "offsetof(sampl_freq): 20\n"
      "offsetof(additional_info): 30\n"
      "offsetof(channel_mask): 22\n"
      "offsetof(tracelength): 26\n"
      "offsetof(data): 32\n"
      "Sizeof struct kovo_event: 1648\n"
      "Sizeof struct kovo_file header: 40\n";
  kovo::KovoEvent event;
  testsupport::CapturedOutput capture;
  event.dumpKovoEventStructure();
  EXPECT_EQ(capture.out(), expected);
}

TEST(EventStructureDump, KeepsTheBaseLeftOnStandardOutput) {
  kovo::KovoEvent event;
  // The dump sets no base of its own, so the one left here shows in its numbers: 16 is printed as
  // 10 and 40 as 28.
  std::cout << std::hex;
  testsupport::CapturedOutput capture;
  event.dumpKovoEventStructure();
  capture.stop();
  // std::cout is shared by the whole test program; later tests that print numbers expect decimal.
  std::cout << std::dec;
  const std::vector<std::string> lines = testsupport::lines(capture.out());
  // An ASSERT, not an EXPECT, because the lines below index up to 14 and a shorter dump would be
  // read past its end.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[6], "offsetof(triggerflag): 10");
  EXPECT_EQ(lines[14], "Sizeof struct kovo_file header: 28");
}

TEST_F(RecordDumps, EventShortPrintsEveryHeaderFieldSigned) {
  // All fields start at 0 and no station block is attached, although ls_count is set to 9 below:
  // the short dump shows the count and does not follow it to any block.
  kovo::kovo_event record{};
  record.length = 1000;
  record.run_id = 1;
  record.event_id = 2;
  record.run_ev_id = 3;
  record.first_ls_id = 4;
  record.seconds = -5;
  record.nanoseconds = 6;
  // This value needs 17 bits: 65536 + 2 = 65538. Cut down to 16 bits it would print as 2.
  record.event_type = 0x10002;
  record.additional_info[0] = -7;
  record.additional_info[1] = 8;
  record.ls_count = 9;
  testsupport::CapturedOutput capture;
  const std::string text = kovo::dumpEventShort(&record);
  // The function's name is logged to the output, while the record's text is only returned; the two
  // are therefore compared apart.
  EXPECT_EQ(capture.out(), "dumpEventShort()\n");
  EXPECT_EQ(text,
            "Dumping kovo_event:\n"
            "\tLength (dec) \t\t: 1000\n"
            "\trun_id (dec) \t\t: 1\n"
            "\tevent_id (dec) \t\t: 2\n"
            "\trun_ev_id (dec) \t\t: 3\n"
            "\tfirst_ls_id (dec) \t\t: 4\n"
            "\tseconds (dec) \t\t: -5\n"
            "\tnanoseconds (dec) \t\t: 6\n"
            "\tevent_type (dec) \t\t: 65538\n"
            "\tadditional_info[0] (dec) \t\t: -7\n"
            "\tadditional_info[1] (dec) \t\t: 8\n"
            "\tls_count (dec) \t\t: 9\n"
            "\n");
}

TEST_F(RecordDumps, EventShortOfAnAssembledEventShowsItsInitialFields) {
  // The event is made for 3 blocks but none is filled in, so its length is still the 44 bytes of
  // the event header alone.
  kovo::KovoEvent event(3);
  testsupport::CapturedOutput capture;
  const std::vector<std::string> lines = testsupport::lines(kovo::dumpEventShort(event.getEvent()));
  capture.stop();
  // One title, eleven fields and the empty line that closes the text make 13.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[1], "\tLength (dec) \t\t: 44");
  EXPECT_EQ(lines[6], "\tseconds (dec) \t\t: -1");
  EXPECT_EQ(lines[11], "\tls_count (dec) \t\t: 3");
  EXPECT_EQ(lines[12], "");
}

TEST_F(RecordDumps, NullRecordsGiveEmptyTextAndAnErrorLine) {
  // Lambdas without captures convert to plain function pointers, which lets three functions with
  // different parameter types share one table.
  const struct {
    const char* name;
    std::string (*dump)();
    const char* line;
  } cases[] = {
      {"event short", [] { return kovo::dumpEventShort(nullptr); },
       "dumpEventShort() received NULL pointer to kovo_event ..."},
      {"block short", [] { return kovo::dumpLSDataShort(nullptr); },
       "dumpLSDataShort() received NULL pointer to eventbody ..."},
      {"block", [] { return kovo::dumpLSData(nullptr); },
       "dumpLSData() received NULL pointer to eventbody ..."},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that the count of 1 below belongs to this call alone.
    syslogCalls.clear();
    testsupport::CapturedOutput capture;
    EXPECT_EQ(c.dump(), "") << c.name;
    // The error line is the whole output. The line with the function's name, logged first for a
    // valid record, is absent, so the null check has to come before it.
    EXPECT_EQ(capture.out(), std::string(c.line) + "\n") << c.name;
    ASSERT_EQ(syslogCalls.size(), 1u) << c.name;
    EXPECT_EQ(syslogCalls[0].priority, kLogErr);
    // The message travels as the argument of "%s", so a percent sign in it could not be taken for
    // a conversion.
    EXPECT_EQ(syslogCalls[0].format, "%s");
    EXPECT_EQ(syslogCalls[0].text, c.line);
  }
}

TEST_F(RecordDumps, BlockShortPrintsTheFixedFieldsAndLogsTheSizes) {
  builder::Block block = frenchBlock();
  block.info = {0x11, 0xbeef};
  block.adc = adcWords(20, 0x100);
  BlockWords words(block);  // length 37, header_length 14
  testsupport::CapturedOutput capture;
  // The short dump ends with tracelength; the block's version 4 must not appear in it.
  const std::string text = kovo::dumpLSDataShort(words.get());
  EXPECT_EQ(text,
            "Dumping LS data eventbody:\n"
            "\tLength (dec) \t\t: 37\n"
            "\tevent_nr (dec) \t\t: 7\n"
            "\tLS_id (dec) \t\t: 2565\n"
            "\theader_length (dec) \t\t: 14\n"
            "\tGPSseconds (hex) \t\t: 0x12345678\n"
            "\tGPSnanoseconds (hex) \t\t: 0x3b9ac9ff\n"
            "\ttrigger_flag (hex) \t\t: 0x1f\n"
            "\ttrigger_pos (dec) \t\t: 300\n"
            "\tsampling_freq (dec) \t\t: 200\n"
            "\tchannel_mask (hex) \t\t: 0x1\n"
            "\tADC_resolution (dec) \t\t: 12\n"
            "\ttracelength (dec) \t\t: 3\n"
            "\n");
  // 14 - 12 = 2 info words, or 4 bytes, and 37 - 15 - 2 = 20 ADC words.
  EXPECT_EQ(capture.out(),
            "dumpLSDataShort()\n"
            "dumpLSDataShort() - calculated infoSize 4 bytes = 2 shorts with additional info "
            "before ADC buffer of 20 shorts\n");
}

TEST_F(RecordDumps, BlockWithoutInfoAndThreeAdcWordsShowsOneFirstAndTheLastWord) {
  builder::Block block = frenchBlock();
  block.adc = {0x01, 0x01, 0x02, 0x02, 0xbc, 0x0a};  // 0x101, 0x202, 0xabc
  BlockWords words(block);                           // length 18, header_length 12
  testsupport::CapturedOutput capture;
  // Each end shows half of the ADC words, rounded down: 3 / 2 = 1. The middle word 0x202 therefore
  // appears in neither list. With no info words the ADC data start at index 0 and end at index 2.
  const std::string text = kovo::dumpLSData(words.get());
  EXPECT_EQ(text, fullFixedLines(18, 12) +
                      "dumpLSData() - first 1 adc values:\n"
                      "\tinfo_ADCbuffer[ 0] ADC (hex) :\t\t: 0x101\n"
                      "dumpLSData() - last 1 adc values:\n"
                      "\tinfo_ADCbuffer[ 2] ADC (hex) :\t\t: 0xabc\n"
                      "\n");
  // The 15 in the length line is the word offset of info_ADCbuffer, that is the fixed part with
  // the version word. It enters the ADC count as 18 - 15 - 0 = 3.
  EXPECT_EQ(capture.out(),
            "dumpLSData()\n"
            "dumpLSData() - length: 18, (offsetof(EVENTBODY, info_ADCbuffer)/sizeof(UINT16)): 15, "
            "infoSizeShorts: 0\n"
            "dumpLSData() - calculated infoSize 0 bytes = 0 shorts with additional info before "
            "ADC buffer of 3 shorts\n"
            "...\n");
}

TEST_F(RecordDumps, BlockWithTwoInfoWordsAndTwentyAdcWordsShowsFiveFirstAndFiveLast) {
  builder::Block block = frenchBlock();
  block.info = {0x11, 0xbeef};
  block.adc = adcWords(20, 0x100);
  BlockWords words(block);  // length 37, header_length 14
  testsupport::CapturedOutput capture;
  const std::string text = kovo::dumpLSData(words.get());
  capture.stop();
  // Half of 20 would be 10, but each end shows five at most. Indexes count from the start of the
  // info words, so the ADC data begin at 2 and the last five at 2 + 20 - 5 = 17, where the value
  // is 0x100 + 15 = 0x10f.
  EXPECT_EQ(text, fullFixedLines(37, 14) +
                      "\tinfo_ADCbuffer[ 0] info (hex) :\t\t: 0x11\n"
                      "\tinfo_ADCbuffer[ 1] info (hex) :\t\t: 0xbeef\n"
                      "dumpLSData() - first 5 adc values:\n"
                      "\tinfo_ADCbuffer[ 2] ADC (hex) :\t\t: 0x100\n"
                      "\tinfo_ADCbuffer[ 3] ADC (hex) :\t\t: 0x101\n"
                      "\tinfo_ADCbuffer[ 4] ADC (hex) :\t\t: 0x102\n"
                      "\tinfo_ADCbuffer[ 5] ADC (hex) :\t\t: 0x103\n"
                      "\tinfo_ADCbuffer[ 6] ADC (hex) :\t\t: 0x104\n"
                      "dumpLSData() - last 5 adc values:\n"
                      "\tinfo_ADCbuffer[17] ADC (hex) :\t\t: 0x10f\n"
                      "\tinfo_ADCbuffer[18] ADC (hex) :\t\t: 0x110\n"
                      "\tinfo_ADCbuffer[19] ADC (hex) :\t\t: 0x111\n"
                      "\tinfo_ADCbuffer[20] ADC (hex) :\t\t: 0x112\n"
                      "\tinfo_ADCbuffer[21] ADC (hex) :\t\t: 0x113\n"
                      "\n");
}

TEST_F(RecordDumps, BlocksWithoutAdcValues) {
  const struct {
    const char* name;
    uint16_t mask;
    size_t adcCount;
    const char* maskHex;
    int adcShortsFull;
    int adcShortsShort;
  } cases[] = {
      // channel_mask 0: the full dump counts no ADC words, the short one
      // what the lengths leave.
      {"mask 0", 0, 3, "0", 0, 3},
      // One ADC word: half of it is 0.
      {"one word", 0x3, 1, "3", 1, 1},
  };
  for (const auto& c : cases) {
    builder::Block block = frenchBlock();
    block.channel_mask = c.mask;
    block.info = {0x11, 0x22};
    block.adc = adcWords(c.adcCount, 0x500);
    BlockWords words(block);
    // 15 fixed words and 2 info words come before the ADC data.
    const int length = 17 + static_cast<int>(c.adcCount);
    testsupport::CapturedOutput capture;
    const std::string text = kovo::dumpLSData(words.get());
    EXPECT_EQ(text, fullFixedLines(length, 14, c.maskHex) +
                        "\tinfo_ADCbuffer[ 0] info (hex) :\t\t: 0x11\n"
                        "\tinfo_ADCbuffer[ 1] info (hex) :\t\t: 0x22\n"
                        "dumpLSData() - EVENTBODY contains no ADC values\n"
                        "\n")
        << c.name;
    // Logged into the same capture, behind the three lines of the full dump. With no ADC values
    // shown the full dump logs no "..." line, so the short dump's size line is at index 4.
    kovo::dumpLSDataShort(words.get());
    const std::vector<std::string> lines = testsupport::lines(capture.out());
    ASSERT_EQ(lines.size(), 5u) << c.name;
    EXPECT_EQ(lines[2],
              "dumpLSData() - calculated infoSize 4 bytes = 2 shorts with additional info "
              "before ADC buffer of " +
                  std::to_string(c.adcShortsFull) + " shorts")
        << c.name;
    // For mask 0 the short dump still counts 20 - 15 - 2 = 3 words where the full one reports 0.
    // Mask 0x3 names two channels, yet both count the single stored word: the mask does not
    // multiply the count.
    EXPECT_EQ(lines[4],
              "dumpLSDataShort() - calculated infoSize 4 bytes = 2 shorts with additional info "
              "before ADC buffer of " +
                  std::to_string(c.adcShortsShort) + " shorts")
        << c.name;
  }
}

TEST_F(RecordDumps, InfoWordsBeyondTheBlockLengthAreNotRead) {
  const struct {
    const char* name;
    uint16_t length;
    uint16_t headerLength;
    // The words the block can hold, then the notice of the cut. Both belong to the returned text,
    // not to the log.
    std::string infoLines;
  } cases[] = {
      // 16 words hold one info word; header_length claims 28.
      {"one word left", 16, 40,
       "\tinfo_ADCbuffer[ 0] info (hex) :\t\t: 0x77\n"
       "dumpLSData() - header_length 40 claims 28 info shorts but length 16 leaves only 1 => "
       "info dump truncated\n"},
      // A length below the fixed part leaves no info word at all.
      {"below fixed part", 14, 14,
       "dumpLSData() - header_length 14 claims 2 info shorts but length 14 leaves only 0 => "
       "info dump truncated\n"},
  };
  for (const auto& c : cases) {
    builder::Block block = frenchBlock();
    block.info = {0x77};
    // Set by hand, the two lengths contradict the single info word stored. The info words that can
    // be shown are length less 15, but not below 0: 16 leaves 1 and 14 leaves 0.
    block.length = c.length;
    block.headerLength = c.headerLength;
    // The fixed part is always there; beyond it exactly what length says.
    BlockWords words(block, c.length > 15 ? c.length : 15);
    testsupport::CapturedOutput capture;
    const std::string text = kovo::dumpLSData(words.get());
    capture.stop();
    // The claimed info words still enter the ADC count, which turns negative (16 - 15 - 28 = -27)
    // and is reported as no ADC values.
    EXPECT_EQ(text, fullFixedLines(c.length, c.headerLength) + c.infoLines +
                        "dumpLSData() - EVENTBODY contains no ADC values\n"
                        "\n")
        << c.name;
  }
}

// A block without the version word in the file takes one word more than its
// length in memory: its info words are shown up to there and not beyond.
TEST_F(RecordDumps, OldLayoutBlockShowsTheInfoWordsItHoldsInMemory) {
  builder::Block block;  // German, header_length 23: no version word
  // Twelve words, 0x71 to 0x7c, more than either limit: header_length claims 23 - 12 = 11 and the
  // memory holds 21 - 15 = 6.
  for (uint16_t i = 0; i < 12; ++i) block.info.push_back(static_cast<uint16_t>(0x71 + i));
  block.writeVersion = false;
  block.headerLength = 23;
  block.length = 20;
  // 20 words by length and one for the inserted version word. Stopping at length itself would lose
  // the sixth info word; going by header_length would leave the buffer.
  BlockWords words(block, 21);
  testsupport::CapturedOutput capture;
  const std::string text = kovo::dumpLSData(words.get());
  capture.stop();
  std::string info;
  for (int i = 0; i < 6; ++i) {
    // The decimal numbers 71 to 76 are spelled with the same digits as the stored words 0x71 to
    // 0x76, so std::to_string gives the hexadecimal text.
    info += "\tinfo_ADCbuffer[ " + std::to_string(i) + "] info (hex) :\t\t: 0x" +
            std::to_string(71 + i) + "\n";
  }
  info +=
      "dumpLSData() - header_length 23 claims 11 info shorts but length 20 leaves only 6 => info "
      "dump truncated\n"
      "dumpLSData() - EVENTBODY contains no ADC values\n\n";
  // Without this check a shorter text would make the unsigned subtraction below wrap and substr
  // throw.
  ASSERT_GE(text.size(), info.size());
  EXPECT_EQ(text.substr(text.size() - info.size()), info);
  // The version is the zero word that BlockWords inserted, as this block brings none from the
  // file.
  EXPECT_NE(text.find("\tversion (dec) \t\t: 0\n"), std::string::npos);
}

TEST_F(RecordDumps, HeaderLengthBelowTheFixedPartKeepsTheAdcWordsInsideTheBlock) {
  // header_length 0 gives -12 info shorts and 15 ADC shorts: the first ADC
  // words fall back into the fixed part, the last one is still the block's
  // last word.
  builder::Block block = frenchBlock();
  block.adc = {0x01, 0x01, 0x02, 0x02, 0xbc, 0x0a};  // 0x101, 0x202, 0xabc
  block.headerLength = 0;
  BlockWords words(block);  // length 18
  testsupport::CapturedOutput capture;
  const std::string text = kovo::dumpLSData(words.get());
  const std::vector<std::string> log = testsupport::lines(capture.out());
  // Index -12 is word 15 - 12 = 3, header_length itself, here 0. Words 4 to 7 follow with the GPS
  // seconds and nanoseconds, low half first: 0x5678, then 0x1234. Indexes -2 and -1 are words 13
  // and 14, tracelength 3 and version 4. The last index is -12 + 15 - 1 = 2.
  EXPECT_EQ(text, fullFixedLines(18, 0) +
                      "dumpLSData() - first 5 adc values:\n"
                      "\tinfo_ADCbuffer[-12] ADC (hex) :\t\t: 0x0\n"
                      "\tinfo_ADCbuffer[-11] ADC (hex) :\t\t: 0x5678\n"
                      "\tinfo_ADCbuffer[-10] ADC (hex) :\t\t: 0x1234\n"
                      "\tinfo_ADCbuffer[-9] ADC (hex) :\t\t: 0xc9ff\n"
                      "\tinfo_ADCbuffer[-8] ADC (hex) :\t\t: 0x3b9a\n"
                      "dumpLSData() - last 5 adc values:\n"
                      "\tinfo_ADCbuffer[-2] ADC (hex) :\t\t: 0x3\n"
                      "\tinfo_ADCbuffer[-1] ADC (hex) :\t\t: 0x4\n"
                      "\tinfo_ADCbuffer[ 0] ADC (hex) :\t\t: 0x101\n"
                      "\tinfo_ADCbuffer[ 1] ADC (hex) :\t\t: 0x202\n"
                      "\tinfo_ADCbuffer[ 2] ADC (hex) :\t\t: 0xabc\n"
                      "\n");
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2],
            "dumpLSData() - calculated infoSize -24 bytes = -12 shorts with additional info "
            "before ADC buffer of 15 shorts");
}

TEST_F(RecordDumps, LogLinesUseTheBaseOfTheirStreamUnlessMarkedDecimal) {
  builder::Block block = frenchBlock();
  block.info = {0x11, 0xbeef};
  block.adc = adcWords(20, 0x100);
  BlockWords words(block);  // length 37, header_length 14, 20 ADC words
  llout1 << std::hex;
  llout2 << std::hex;
  testsupport::CapturedOutput capture;
  // The short dump has to run first: the full one leaves llout2 in decimal, and the 20 ADC words
  // would then no longer read 14 here.
  kovo::dumpLSDataShort(words.get());
  kovo::dumpLSData(words.get());
  const std::vector<std::string> lines = testsupport::lines(capture.out());
  ASSERT_EQ(lines.size(), 6u);
  // The short dump's sizes in the hexadecimal left on llout2.
  EXPECT_EQ(lines[1],
            "dumpLSDataShort() - calculated infoSize 4 bytes = 2 shorts with additional info "
            "before ADC buffer of 14 shorts");
  // The length line switches llout2 to decimal and leaves it so.
  EXPECT_EQ(lines[3],
            "dumpLSData() - length: 37, (offsetof(EVENTBODY, info_ADCbuffer)/sizeof(UINT16)): 15, "
            "infoSizeShorts: 2");
  EXPECT_EQ(llout2.flags() & std::ios::basefield, std::ios::dec);
  // llout1 keeps its hexadecimal.
  EXPECT_EQ(lines[4],
            "dumpLSData() - calculated infoSize 4 bytes = 2 shorts with additional info before "
            "ADC buffer of 14 shorts");
  EXPECT_EQ(llout1.flags() & std::ios::basefield, std::ios::hex);
}

}  // namespace
}  // namespace test_record_dumps
