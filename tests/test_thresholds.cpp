// Signal and noise thresholds of the selected station block per hardware
// type, their messages, and the big-endian word of Dutch hardware.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"
#include "testing/support/reader_scope.h"

namespace test_thresholds {
namespace {

using builder::Block;
using builder::Event;
using builder::EventFile;
using testsupport::CapturedOutput;
using testsupport::lines;

using ThresholdGetter = UINT16 (*)(int);
// Short names for the two getters, so that the tables can hold them as data and a loop can tell
// them apart by comparing the pointers.
const ThresholdGetter kSignal = getKovoEvbSignalThresholdX;
const ThresholdGetter kNoise = getKovoEvbNoiseThresholdX;

// The info word whose two bytes in the file are `first`, then `second`.
uint16_t storedAs(uint8_t first, uint8_t second) {
  // The first byte goes into the low half because info words are stored low byte first. For the
  // bytes 0x01, 0x2C the word is 0x2C01, which a big-endian reading turns into 0x012C, or 300.
  return static_cast<uint16_t>(first | (second << 8));
}

// Bit 0 of the mask stands for channel 1, so 0x1 offers channel 1 alone, 0x3 channels 1 and 2, and
// 0xF all four. A getter checks this before it looks at the hardware type.
Block thresholdBlock(uint8_t type, uint16_t mask, std::vector<uint16_t> info) {
  Block block;
  block.hwType = type;
  block.hwVersion = 3;
  block.channel_mask = mask;
  block.info = std::move(info);
  return block;
}

// Dutch info block: signal thresholds in words 11 to 14 and noise thresholds
// in words 15 to 18, each big-endian; the other words are filler.
std::vector<uint16_t> dutchInfo() {
  // Nineteen words end exactly at word 18, the last noise threshold. The filler differs from every
  // threshold, so reading a neighbouring word outside the eight shows up as 0xEEEE.
  std::vector<uint16_t> info(19, 0xEEEE);
  info[11] = storedAs(0x01, 0x2C);  // 300, not 0x2C01
  info[12] = storedAs(0x12, 0x34);
  info[13] = storedAs(0xFF, 0x80);
  info[14] = storedAs(0x00, 0x07);
  info[15] = storedAs(0x0A, 0x0B);
  // Low bytes of 0x80 and above, as here and in word 16, would spoil the high byte if they were
  // widened as signed values.
  info[16] = storedAs(0x7F, 0xFE);
  info[17] = storedAs(0x00, 0x01);
  info[18] = storedAs(0x80, 0x01);
  return info;
}

// The common frame of the getters' own messages. The text names the general getter even when a
// shorthand was called, hence the "(int)".
std::string line(const std::string& op, const std::string& text) {
  return "quarvel - " + op + "(int) : " + text + "\n";
}
const std::string kSignalOp = "getKovoEvbSignalThresholdX";
const std::string kNoiseOp = "getKovoEvbNoiseThresholdX";

// Used for every channel the presence check turns down, whether its number is out of range or its
// mask bit is simply not set.
std::string notAvailable(const std::string& op, int x) {
  return line(op, "channel with ID " + std::to_string(x) +
                      " is not available in this event! Please ensure before requesting "
                      "threshold!!");
}

// Comes from the presence check and not from the getter, so it has no common frame and precedes
// the notAvailable() line.
std::string invalidChannel(int x) {
  return "getKovoEvbChannelXPresent(x) called with invalid parameter : " + std::to_string(x) +
         ", only values 1 <= x <= 4 allowed\n";
}

// Takes the words the block holds, then the index of the word needed. Dutch signal thresholds sit
// in word 10 + x, Dutch noise in 14 + x, French signals in 9 + x and German signals in 5 + x.
// Dutch noise of channel 1 thus needs word 15, which a block of 12 words does not have.
std::string infoTooShort(const std::string& op, int words, int word, int x, int type) {
  return line(op, "info block of " + std::to_string(words) + " words holds no info word " +
                      std::to_string(word) + " for the threshold of channel ID " +
                      std::to_string(x) + " of hardware type " + std::to_string(type) +
                      ", returning error threshold 0xFFFF");
}

// A file opened at log level 2 (llout0 to llout2 reach standard output).
class ThresholdsTest : public ::testing::Test {
 protected:
  // Kept apart from opening, so that a test can write the file and then open it with automatic
  // reading turned off.
  void writeBlocks(const std::vector<Block>& blocks) {
    Event event;
    event.blocks = blocks;
    EventFile().add(event).writeTo(path_.path());
  }
  void openBlocks(const std::vector<Block>& blocks) {
    writeBlocks(blocks);
    CapturedOutput quiet;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
    ASSERT_TRUE(actEventDataRead);
  }
  // Starts from the first block each time, so the result does not depend on the previous
  // selection. The index must be below the number of blocks, because Next stays on the last one.
  // The messages of the walk are dropped.
  static void select(int index) {
    CapturedOutput quiet;
    getKovoEventFirstLsData();
    for (int i = 0; i < index; ++i) getKovoEventNextLsData();
  }

  testsupport::LogLevelScope level_{2};
  testsupport::ReaderCleanup cleanup_;
  builder::TempPath path_;
};

// One call and everything it may print. The block is a position in the file, and an empty text
// demands silence on that stream.
struct Query {
  const char* name;
  int block;
  ThresholdGetter get;
  int channel;
  UINT16 value;
  std::string out;
  std::string err;
};

TEST_F(ThresholdsTest, ValuesAndLinesPerHardwareType) {
  Block dutchOld = thresholdBlock(builder::kDutch, 0xF, dutchInfo());
  dutchOld.hwVersion = 2;
  dutchOld.headerLength = 30;  // no version word: the info block starts 2 bytes earlier
  // Eight words are just enough: word 7, the threshold of channel 2, is the last one.
  Block germanOld = thresholdBlock(builder::kGerman, 0x3, {0, 0, 0, 0, 0, 0, 0xABCD, 0x0001});
  Block special = builder::specialGermanBlock();
  special.channel_mask = 0x3;  // claims channels, stores no info block
  // Twelve words end at word 11, so channel 1 can be answered and channel 2 cannot. This checks
  // both sides of the length limit.
  Block dutchShort = thresholdBlock(builder::kDutch, 0x3, std::vector<uint16_t>(12, 0x0101));
  dutchShort.tracelength = 2;
  dutchShort.adc = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};  // what a reader past the info would find
  // The same limit for French hardware: eleven words hold word 10 for channel 1 but not word 11
  // for channel 2. Trace data follows here as well.
  Block frenchShort = thresholdBlock(builder::kFrench, 0x3, std::vector<uint16_t>(11, 0x0222));
  frenchShort.tracelength = 1;
  frenchShort.adc = {0x33, 0x03, 0x44, 0x04};

  std::vector<uint16_t> frenchInfo(12, 0x0EEE);
  // Only the low 12 bits count, so 0x8123 gives 0x123 and the 0x7456 of channel 2 gives 0x456.
  frenchInfo[10] = 0x8123;  // bit 15 is lna1_on, not part of the threshold
  frenchInfo[11] = 0x7456;  // bits 12 to 14 are not part of it either
  std::vector<uint16_t> germanInfo(12, 0xEEEE);
  // German words are taken as stored, without the byte swap of Dutch ones: 0x0100 in the next word
  // must come out as 256, while a swap would make it 1.
  germanInfo[6] = 0x0FA0;
  germanInfo[7] = 0x0100;

  // The queries refer to these positions, so a block inserted in the middle shifts the numbers of
  // those behind it; add new ones at the end.
  const std::vector<Block> blocks = {
      thresholdBlock(builder::kDutch, 0xF, dutchInfo()),                           // 0
      dutchOld,                                                                    // 1
      thresholdBlock(builder::kFrench, 0xF, frenchInfo),                           // 2
      thresholdBlock(builder::kGerman, 0xF, germanInfo),                           // 3
      germanOld,                                                                   // 4
      thresholdBlock(builder::kOspa, 0xF, {1, 2, 3, 4}),                           // 5
      thresholdBlock(5, 0xF, std::vector<uint16_t>(20, 0x0505)),                   // 6
      thresholdBlock(builder::kUnknown0, 0x1, std::vector<uint16_t>(20, 0x0606)),  // 7
      special,                                                                     // 8
      dutchShort,                                                                  // 9
      frenchShort,                                                                 // 10
      thresholdBlock(builder::kGerman, 0x3, {0, 0, 0, 0, 0, 0, 0x0777}),           // 11
  };
  // Channels 3 and 4 are present in the mask, so the request passes the presence check and is
  // refused by the hardware type, on standard output and not as an error.
  const std::string frLine = line(kSignalOp,
                                  "unknown channel/no threshold available for channel ID 3 for "
                                  "french hardware / type LS_HWFR!");
  const std::string frNoise =
      line(kNoiseOp, "noise threshold not (yet?) defined for french hardware / LS_HWFR!!");
  const std::string deNoise =
      line(kNoiseOp, "noise threshold not (yet?) defined for german hardware / type LS_HWDU!");
  // 0xFFFF is the error value throughout. Refusals by hardware type go to standard output and
  // short info blocks to standard error. German noise is refused before the info length is
  // examined, so the block without info prints the same line as a full one.
  const std::vector<Query> queries = {
      {"Dutch signal 1", 0, kSignal, 1, 300, "", ""},
      {"Dutch signal 2", 0, kSignal, 2, 0x1234, "", ""},
      {"Dutch signal 3", 0, kSignal, 3, 0xFF80, "", ""},
      {"Dutch signal 4", 0, kSignal, 4, 0x0007, "", ""},
      {"Dutch noise 1", 0, kNoise, 1, 0x0A0B, "", ""},
      {"Dutch noise 2", 0, kNoise, 2, 0x7FFE, "", ""},
      {"Dutch noise 3", 0, kNoise, 3, 0x0001, "", ""},
      {"Dutch noise 4", 0, kNoise, 4, 0x8001, "", ""},
      {"old Dutch signal 1", 1, kSignal, 1, 300, "", ""},
      {"old Dutch noise 4", 1, kNoise, 4, 0x8001, "", ""},
      {"French signal 1", 2, kSignal, 1, 0x123, "", ""},
      {"French signal 2", 2, kSignal, 2, 0x456, "", ""},
      {"French signal 3", 2, kSignal, 3, 0xFFFF, frLine, ""},
      {"French signal 4", 2, kSignal, 4, 0xFFFF,
       line(kSignalOp,
            "unknown channel/no threshold available for channel ID 4 for french hardware / type "
            "LS_HWFR!"),
       ""},
      {"French noise 1", 2, kNoise, 1, 0xFFFF, frNoise, ""},
      {"French noise 4", 2, kNoise, 4, 0xFFFF, frNoise, ""},
      {"German signal 1", 3, kSignal, 1, 0x0FA0, "", ""},
      {"German signal 2", 3, kSignal, 2, 256, "", ""},
      {"German signal 3", 3, kSignal, 3, 0xFFFF,
       line(kSignalOp,
            "unknown channel/no threshold available for channel ID 3 for german hardware / type "
            "LS_HWDU!"),
       ""},
      {"German signal 4", 3, kSignal, 4, 0xFFFF,
       line(kSignalOp,
            "unknown channel/no threshold available for channel ID 4 for german hardware / type "
            "LS_HWDU!"),
       ""},
      {"German noise 2", 3, kNoise, 2, 0xFFFF, deNoise, ""},
      {"old German signal 1", 4, kSignal, 1, 0xABCD, "", ""},
      {"old German signal 2", 4, kSignal, 2, 0x0001, "", ""},
      {"ospa signal", 5, kSignal, 1, 0xFFFF,
       line(kSignalOp, "no data nor threshold for dummy hardware LS_OSPA!!"), ""},
      {"ospa noise", 5, kNoise, 4, 0xFFFF,
       line(kNoiseOp, "no data nor threshold for dummy hardware LS_OSPA!!"), ""},
      {"type 5 signal", 6, kSignal, 2, 0xFFFF,
       line(kSignalOp, "unknown hardware type 5, returning error threshold 0xFFFF"), ""},
      {"type 5 noise", 6, kNoise, 3, 0xFFFF,
       line(kNoiseOp, "unknown hardware type 5, returning error threshold 0xFFFF"), ""},
      {"type 0 signal", 7, kSignal, 1, 0xFFFF,
       line(kSignalOp, "unknown hardware type 0, returning error threshold 0xFFFF"), ""},
      {"special German signal", 8, kSignal, 1, 0xFFFF, "", infoTooShort(kSignalOp, 0, 6, 1, 3)},
      {"special German noise", 8, kNoise, 2, 0xFFFF, deNoise, ""},
      {"short Dutch last word", 9, kSignal, 1, 0x0101, "", ""},
      {"short Dutch signal 2", 9, kSignal, 2, 0xFFFF, "", infoTooShort(kSignalOp, 12, 12, 2, 1)},
      {"short Dutch noise 1", 9, kNoise, 1, 0xFFFF, "", infoTooShort(kNoiseOp, 12, 15, 1, 1)},
      {"short French last word", 10, kSignal, 1, 0x0222, "", ""},
      {"short French signal 2", 10, kSignal, 2, 0xFFFF, "", infoTooShort(kSignalOp, 11, 11, 2, 2)},
      {"short German last word", 11, kSignal, 1, 0x0777, "", ""},
      {"short German signal 2", 11, kSignal, 2, 0xFFFF, "", infoTooShort(kSignalOp, 7, 7, 2, 3)},
  };
  openBlocks(blocks);
  for (const Query& q : queries) {
    SCOPED_TRACE(q.name);
    // The selection has to be made before the capture starts, so that only the getter's own output
    // is compared.
    select(q.block);
    CapturedOutput capture;
    EXPECT_EQ(q.get(q.channel), q.value);
    EXPECT_EQ(capture.out(), q.out);
    EXPECT_EQ(capture.err(), q.err);
  }
}

// All eight thresholds differ, so a shorthand that asked for another channel or for the other kind
// would return a wrong number.
TEST_F(ThresholdsTest, ShorthandsAskTheirChannel) {
  openBlocks({thresholdBlock(builder::kDutch, 0xF, dutchInfo())});
  CapturedOutput quiet;
  EXPECT_EQ(getKovoEvbSignalThreshold1(), 300);
  EXPECT_EQ(getKovoEvbSignalThreshold2(), 0x1234);
  EXPECT_EQ(getKovoEvbSignalThreshold3(), 0xFF80);
  EXPECT_EQ(getKovoEvbSignalThreshold4(), 0x0007);
  EXPECT_EQ(getKovoEvbNoiseThreshold1(), 0x0A0B);
  EXPECT_EQ(getKovoEvbNoiseThreshold2(), 0x7FFE);
  EXPECT_EQ(getKovoEvbNoiseThreshold3(), 0x0001);
  EXPECT_EQ(getKovoEvbNoiseThreshold4(), 0x8001);
}

TEST_F(ThresholdsTest, ChannelNotAvailable) {
  std::vector<uint16_t> info(12, 0);
  info[6] = 0x0123;
  // Mask 0x1 leaves channel 1 as the only one present, though the info block is long enough for
  // channel 2 too.
  openBlocks({thresholdBlock(builder::kGerman, 0x1, info)});
  struct Case {
    ThresholdGetter get;
    int channel;
    std::string err;
  };
  // Channels 2 and 3 are valid numbers that are merely absent and give one line. For 0, 5 and -1,
  // outside 1 to 4, the presence check complains first and the getter then adds its own line.
  const std::vector<Case> cases = {
      {kSignal, 2, notAvailable(kSignalOp, 2)},
      {kNoise, 3, notAvailable(kNoiseOp, 3)},
      {kSignal, 0, invalidChannel(0) + notAvailable(kSignalOp, 0)},
      {kNoise, 5, invalidChannel(5) + notAvailable(kNoiseOp, 5)},
      {kSignal, -1, invalidChannel(-1) + notAvailable(kSignalOp, -1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    CapturedOutput capture;
    EXPECT_EQ(c.get(c.channel), 0xFFFF);
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), c.err);
  }
  // The channel present still answers after the refusals.
  CapturedOutput quiet;
  // Word 6 holds the threshold of channel 1 on German hardware.
  EXPECT_EQ(getKovoEvbSignalThreshold1(), 0x0123);
}

TEST_F(ThresholdsTest, ChannelNumberIsDecimalWhateverTheStreamBase) {
  openBlocks({thresholdBlock(builder::kGerman, 0x1, std::vector<uint16_t>(12, 0))});
  const std::ios_base::fmtflags saved = std::cerr.flags();
  std::cerr << std::hex;
  CapturedOutput capture;
  // Channel 10 is the lowest number that looks different in hexadecimal, where it would print as
  // "a". Being out of range, it makes both error lines show their number.
  EXPECT_EQ(getKovoEvbSignalThresholdX(10), 0xFFFF);
  capture.stop();
  // The base would otherwise stay hexadecimal for whatever is written to standard error
  // afterwards.
  std::cerr.flags(saved);
  EXPECT_EQ(capture.err(), invalidChannel(10) + notAvailable(kSignalOp, 10));
}

// Without a block no channel counts as present, so the getters stop at the presence check and
// never reach the hardware type.
TEST_F(ThresholdsTest, NoBlockSelected) {
  openBlocks({});
  for (ThresholdGetter get : {kSignal, kNoise}) {
    CapturedOutput capture;
    EXPECT_EQ(get(1), 0xFFFF);
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), notAvailable(get == kSignal ? kSignalOp : kNoiseOp, 1));
  }
}

// Blocks that cannot be read give 0, not the 0xFFFF of the other refusals, so a caller cannot
// detect this failure by comparing with the error value alone.
TEST_F(ThresholdsTest, UnreadableBlocksGiveZeroWithoutALineOfTheirOwn) {
  std::vector<uint16_t> info(12, 0x0042);
  openBlocks({thresholdBlock(builder::kGerman, 0xF, info)});
  closeKovoEventFile();
  // At the fixture's level 2 the failed attempt to read would also print to standard output. Level
  // 0 leaves just the error line, and the earlier level returns when this scope ends.
  testsupport::LogLevelScope quietLevel(0);
  for (ThresholdGetter get : {kSignal, kNoise}) {
    CapturedOutput capture;
    EXPECT_EQ(get(1), 0);
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "quarvel - readKovoEventData() - no kovo event file open!\n");
  }
}

TEST_F(ThresholdsTest, ReadsTheBlocksOnDemand) {
  std::vector<uint16_t> info(12, 0);
  info[7] = 0x0100;
  writeBlocks({thresholdBlock(builder::kGerman, 0x3, info)});
  // Has to be in place before the file is opened, because opening would otherwise read the blocks
  // at once and leave nothing to read on demand.
  testsupport::AutoReadScope noAutoRead(false);
  CapturedOutput quiet;
  ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  // Both headers are read by hand, file header first, which leaves the blocks as the only part
  // still unread.
  ASSERT_TRUE(readKovoFileHeader());
  ASSERT_TRUE(readKovoEventHeader());
  ASSERT_FALSE(actEventDataRead);
  // The getter reads the blocks itself and then answers from word 7; 0x0100 is 256.
  EXPECT_EQ(getKovoEvbSignalThreshold2(), 256);
  EXPECT_TRUE(actEventDataRead);
}

// The stream of each refusal line and the base it leaves there: lines with
// a channel or type number switch their stream to decimal, the others leave
// it as it was. At level 0 only the llout0 lines reach standard output.
TEST_F(ThresholdsTest, RefusalsGoToTheirStreamsAndLeaveTheirBase) {
  // Twenty words cover every index a getter needs, so no case can end in the message about a short
  // info block.
  std::vector<uint16_t> info(20, 0);
  openBlocks({thresholdBlock(builder::kFrench, 0xF, info),
              thresholdBlock(builder::kGerman, 0xF, info),
              thresholdBlock(builder::kOspa, 0xF, info), thresholdBlock(6, 0xF, info)});
  // The stream number selects llout0 or llout1. The last field says whether the getter leaves that
  // stream in decimal.
  struct Case {
    const char* name;
    int block;
    ThresholdGetter get;
    int channel;
    int stream;
    bool leavesDecimal;
  };
  // Only the lines that print a channel or type number end in decimal. French and German noise go
  // to llout0, the rest to llout1.
  const std::vector<Case> cases = {
      {"French signal 3", 0, kSignal, 3, 1, true}, {"French noise 1", 0, kNoise, 1, 0, false},
      {"German signal 4", 1, kSignal, 4, 1, true}, {"German noise 2", 1, kNoise, 2, 0, false},
      {"ospa signal", 2, kSignal, 1, 1, false},    {"ospa noise", 2, kNoise, 1, 1, false},
      {"type 6 signal", 3, kSignal, 2, 1, true},   {"type 6 noise", 3, kNoise, 2, 1, true},
  };
  for (int level : {2, 0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
      // Must come before the streams are set to hexadecimal, since the messages of the walk may
      // change their base too.
      select(c.block);
      testsupport::LogLevelScope scope(level);
      // Both streams start in hexadecimal, so a switch to decimal can only come from the getter,
      // and the stream it does not use must still be hexadecimal afterwards.
      llout0 << std::hex;
      llout1 << std::hex;
      CapturedOutput capture;
      EXPECT_EQ(c.get(c.channel), 0xFFFF);
      std::ostream& stream = c.stream == 0 ? llout0 : llout1;
      const bool decimal = (stream.flags() & std::ios_base::basefield) == std::ios_base::dec;
      // Expected at both levels: the base changes even when the level keeps the line itself from
      // being printed.
      EXPECT_EQ(decimal, c.leavesDecimal);
      std::ostream& other = c.stream == 0 ? llout1 : llout0;
      EXPECT_EQ(other.flags() & std::ios_base::basefield, std::ios_base::hex);
      capture.stop();
      EXPECT_EQ(capture.err(), "");
      // A line appears when the level reaches its stream's number. At level 0 a llout1 refusal
      // prints nothing, while a llout0 one still gives its single line.
      EXPECT_EQ(lines(capture.out()).size(), level >= c.stream ? 1u : 0u) << capture.out();
    }
  }
}

// Works on two bytes directly, so it needs neither a file nor the fixture.
TEST(ThresholdNL, FirstByteIsTheHighByte) {
  struct Case {
    unsigned char bytes[2];
    UINT16 value;
  };
  // The pairs with a byte of 0x80 or more catch signed arithmetic: for 0x80, 0xFF a sign-extended
  // low byte would give 0xFFFF when combined by OR, not 0x80FF. The pair 0xFF, 0xFF gives the same
  // value as the null pointer below, so the result alone does not tell them apart.
  const Case cases[] = {
      {{0xFF, 0x80}, 0xFF80}, {{0x01, 0x2C}, 0x012C}, {{0x80, 0xFF}, 0x80FF},
      {{0x00, 0x00}, 0x0000}, {{0x00, 0x01}, 0x0001}, {{0xFF, 0xFF}, 0xFFFF},
  };
  for (const Case& c : cases) {
    // The function takes plain char, whose sign depends on the platform. The table keeps unsigned
    // bytes so that values above 0x7F can be written directly, and the casts are needed because
    // braces do not allow narrowing.
    char bytes[2] = {static_cast<char>(c.bytes[0]), static_cast<char>(c.bytes[1])};
    EXPECT_EQ(getThresholdNL(bytes), c.value) << std::hex << c.value;
  }
  // No bytes, no threshold.
  EXPECT_EQ(getThresholdNL(nullptr), 0xFFFF);
}

}  // namespace
}  // namespace test_thresholds
