// Trigger kinds of the selected station block per hardware type and version.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"
#include "testing/support/reader_scope.h"

namespace test_triggers {
namespace {

using builder::Block;
using builder::Event;
using builder::EventFile;
using testsupport::CapturedOutput;
using testsupport::lines;

// The eight answers for one block.
struct Kinds {
  // The order of these fields is the order of the columns in the expected tables and of the calls
  // in askAll(). Both fill the struct by position, so a field moved here alone would silently swap
  // two answers.
  bool self, externalEl, calib, random, externalT3, fd, gui, sd;
  // Compares all eight answers, so a row fails as soon as one kind is answered wrongly, including
  // a kind that should have stayed false.
  bool operator==(const Kinds& o) const {
    return self == o.self && externalEl == o.externalEl && calib == o.calib && random == o.random &&
           externalT3 == o.externalT3 && fd == o.fd && gui == o.gui && sd == o.sd;
  }
};

// GoogleTest finds this operator by argument lookup and uses it to print both sides of a failed
// EXPECT_EQ by kind. Without it the struct would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const Kinds& k) {
  return out << "self " << k.self << " extEl " << k.externalEl << " calib " << k.calib << " random "
             << k.random << " extT3 " << k.externalT3 << " FD " << k.fd << " Gui " << k.gui
             << " SD " << k.sd;
}

// Asks the eight predicates about the block selected at the moment. A braced list is evaluated
// from left to right, so the calls run in field order; NoBlockSelected relies on this when it
// expects the FD line first on standard error.
Kinds askAll() {
  return {getKovoEvbIsSelfTriggered(),        getKovoEvbIsExternalElTrigger(),
          getKovoEvbIsCalibTrigger(),         getKovoEvbIsRandomTrigger(),
          getKovoEvbIsExternalT3Trigger(),    getKovoEvbIsExternalFDT3Trigger(),
          getKovoEvbIsExternalGuiT3Trigger(), getKovoEvbIsExternalSDT3Trigger()};
}

// Builds a block from the values the predicates are tested on. The mask matters to the Dutch rows
// and the two info words to the French ones, so the other rows leave them at 0.
Block triggerBlock(uint8_t type, uint8_t version, uint16_t flag, uint16_t mask = 0,
                   uint16_t info10 = 0, uint16_t info11 = 0) {
  Block block;
  block.hwType = type;
  block.hwVersion = version;
  block.trigger_flag = flag;
  block.channel_mask = mask;
  // The vector must be sized before words 10 and 11 are assigned below: indexing does not grow it.
  block.info = std::vector<uint16_t>(20, 0);  // every type carries its version word
  block.info[10] = info10;
  block.info[11] = info11;
  return block;
}

// A file opened at log level 2; closed and the level restored after each test.
class TriggersTest : public ::testing::Test {
 protected:
  // Writes one event with these blocks in the given order and opens the file. The data must
  // already be read after opening, because the tests select a block right away. A failing ASSERT
  // returns from this helper only and marks the test as failed.
  void openBlocks(const std::vector<Block>& blocks) {
    Event event;
    event.blocks = blocks;
    EventFile().add(event).writeTo(path_.path());
    // Keeps the output of opening away from the captures of the tests, which compare whole texts.
    // It ends with the helper.
    CapturedOutput quiet;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
    ASSERT_TRUE(actEventDataRead);
  }

  // Members are destroyed in reverse order: the reader is cleaned up first, then the log level
  // goes back, and the path goes last, after the file has been closed.
  builder::TempPath path_;
  // Level 2 is needed by the tests that compare standard output, since lines on llout1 do not
  // appear at level 0. Tests that need level 0 put a second scope on top of this one.
  testsupport::LogLevelScope level_{2};
  testsupport::ReaderCleanup cleanup_;
};

// Puts the blocks of all rows into one event and walks through them in step with the table, so
// that row n is asked about block n. The predicates are checked together for each block, which
// also shows which kinds exclude or accompany each other.
TEST_F(TriggersTest, KindsPerHardwareTypeAndVersion) {
  using builder::kDutch;
  using builder::kFrench;
  using builder::kGerman;
  using builder::kOspa;
  // One row: the name shown on failure, the block to write and the eight answers expected for it.
  struct Case {
    const char* name;
    Block block;
    Kinds kinds;
  };
  // One-letter values keep the rows readable as columns in the order of Kinds. The row {F, F, F,
  // F, T, T, T, F} for flag 0x0400 thus means externalT3, fd and gui: a single bit answers three
  // kinds.
  const bool T = true;
  const bool F = false;
  // Neighbouring rows differ in one input to pin down a rule. Flag 0x0010 on German hardware is
  // external in versions 0 and 2, but also T3 in version 0. On Dutch hardware mask 0x0011 with
  // flag 0 gives nothing in version 5, while mask 0x0021 gives self in version 6; flag 0x0001 is
  // self in version 5 but not in version 6. Unknown types get every flag bit set, so their answers
  // of false come from the type and not from a missing bit.
  const std::vector<Case> cases = {
      {"German v2 external", triggerBlock(kGerman, 2, 0x0010), {F, T, F, F, F, F, F, F}},
      {"German v0 external is T3", triggerBlock(kGerman, 0, 0x0010), {F, T, F, F, T, F, F, F}},
      {"German FD/Gui", triggerBlock(kGerman, 1, 0x0400), {F, F, F, F, T, T, T, F}},
      {"German bit 9", triggerBlock(kGerman, 1, 0x0200), {F, F, F, F, T, F, F, F}},
      {"German SD", triggerBlock(kGerman, 1, 0x0100), {F, F, F, F, T, F, F, T}},
      {"German self bit 3", triggerBlock(kGerman, 3, 0x0008), {T, F, F, F, F, F, F, F}},
      {"German self bit 0", triggerBlock(kGerman, 3, 0x0001), {T, F, F, F, F, F, F, F}},
      {"German random", triggerBlock(kGerman, 3, 0x0020), {F, F, F, T, F, F, F, F}},
      {"German has no calib", triggerBlock(kGerman, 3, 0x0040), {F, F, F, F, F, F, F, F}},
      {"Dutch v5 bit 7", triggerBlock(kDutch, 5, 0x0080, 0x0001), {T, F, F, F, F, F, F, F}},
      {"Dutch v5 bit 0", triggerBlock(kDutch, 5, 0x0001, 0x0001), {T, F, F, F, F, F, F, F}},
      {"Dutch v5 mask ignored", triggerBlock(kDutch, 5, 0, 0x0011), {F, F, F, F, F, F, F, F}},
      {"Dutch v6 mask bit 5", triggerBlock(kDutch, 6, 0, 0x0021), {T, F, F, F, F, F, F, F}},
      {"Dutch v6 bit 0", triggerBlock(kDutch, 6, 0x0001, 0x0001), {F, F, F, F, F, F, F, F}},
      {"Dutch v6 bit 3", triggerBlock(kDutch, 6, 0x0008, 0x0001), {T, F, F, F, F, F, F, F}},
      {"Dutch external", triggerBlock(kDutch, 3, 0x0010), {F, T, F, F, F, F, F, F}},
      {"Dutch random", triggerBlock(kDutch, 3, 0x0020), {F, F, F, T, F, F, F, F}},
      {"Dutch calib", triggerBlock(kDutch, 3, 0x0040), {F, F, T, F, F, F, F, F}},
      {"Dutch no T3", triggerBlock(kDutch, 3, 0x0700), {F, F, F, F, F, F, F, F}},
      {"French 1Wire lna1",
       triggerBlock(kFrench, 1, 0x0004, 0, 0x8123, 0x0456),
       {F, T, F, F, F, F, F, F}},
      {"French 1Wire lna2",
       triggerBlock(kFrench, 1, 0x0004, 0, 0x0123, 0x8456),
       {F, T, F, F, F, F, F, F}},
      {"French 1Wire calib",
       triggerBlock(kFrench, 1, 0x0004, 0, 0x0123, 0x0456),
       {F, F, T, F, F, F, F, F}},
      {"French lna without 1Wire",
       triggerBlock(kFrench, 1, 0x0000, 0, 0x8123, 0x8456),
       {F, F, F, F, F, F, F, F}},
      {"French self", triggerBlock(kFrench, 1, 0x0003), {T, F, F, F, F, F, F, F}},
      {"French no random", triggerBlock(kFrench, 1, 0x0020), {F, F, F, F, F, F, F, F}},
      {"German v0 SD is T3", triggerBlock(kGerman, 0, 0x0100), {F, F, F, F, T, F, F, T}},
      {"German v0 FD", triggerBlock(kGerman, 0, 0x0400), {F, F, F, F, T, T, T, F}},
      {"Dutch v6 external", triggerBlock(kDutch, 6, 0x0010), {F, T, F, F, F, F, F, F}},
      {"Dutch v6 calib", triggerBlock(kDutch, 6, 0x0040), {F, F, T, F, F, F, F, F}},
      {"unknown type 5", triggerBlock(5, 1, 0xFFFF, 0xFF), {F, F, F, F, F, F, F, F}},
      {"unknown type 0", triggerBlock(0, 0, 0xFFFF, 0xFF), {F, F, F, F, F, F, F, F}},
      {"unknown type 4", triggerBlock(4, 2, 0xFFFF, 0xFF), {F, F, F, F, F, F, F, F}},
      {"unknown type 6", triggerBlock(6, 6, 0xFFFF, 0xFF), {F, F, F, F, F, F, F, F}},
      {"ospa", triggerBlock(kOspa, 1, 0xFFFF), {F, F, F, F, F, F, F, F}},
  };
  // The blocks are copied in table order; the loop below depends on that order alone to match a
  // block with its row.
  std::vector<Block> blocks;
  for (const Case& c : cases) blocks.push_back(c.block);
  openBlocks(blocks);

  // Level 2 makes several predicates write lines. This test looks only at the answers, so the
  // lines are captured and dropped.
  CapturedOutput capture;
  // Selects the first block. Each pass then moves on at its end, so the move after the last row
  // goes past the last block and its result is not looked at.
  getKovoEventFirstLsData();
  for (const Case& c : cases) {
    EXPECT_EQ(askAll(), c.kinds) << c.name;
    getKovoEventNextLsData();
  }
}

// One call and the exact text it must write to each stream at log level 2. An empty string is a
// check too: the predicate must stay silent there.
struct LineCase {
  const char* name;
  Block block;
  // The predicates take no argument and return bool, so one pointer type holds them all; the block
  // they judge is the one selected in the reader.
  bool (*predicate)();
  std::string out;
  std::string err;
};

// Checks the wording of the lines, not the answers. The texts are compared whole, including line
// ends and the leading newline of the French lines, so a changed blank in a message fails here.
TEST_F(TriggersTest, Lines) {
  const std::string ospaA = "quarvel - %s() - this trigger is not defined for ospa events!!\n";
  // Puts the function name in place of the two characters "%s" in a copy of the pattern, so ospaA
  // can be used again for the next row.
  auto ospa = [&](const char* function) {
    std::string line = ospaA;
    return line.replace(line.find("%s"), 2, function);
  };
  // All flag bits are set, so the refusal comes from the hardware type whichever bit a predicate
  // would look at.
  const Block ospaBlock = triggerBlock(builder::kOspa, 0, 0xFFFF);
  // Flag 0x0004 gives 1Wire = 1. The top bit of 0x8123 gives lna1_on = 1 and 0x0456, without that
  // bit, gives lna2_on = 0. The external line therefore ends in 1 and the calibration line in 0.
  const Block french = triggerBlock(builder::kFrench, 1, 0x0004, 0, 0x8123, 0x0456);
  // With 0x0123 neither switch has its top bit set, so the same 1Wire flag now makes the
  // calibration line end in 1.
  const Block frenchCalib = triggerBlock(builder::kFrench, 1, 0x0004, 0, 0x0123, 0x0456);
  const Block dutch = triggerBlock(builder::kDutch, 3, 0);
  // The unknown types 0, 4, 5 and 6 show that the number in the message is the type of the block
  // and not a fixed text.
  const Block type5 = triggerBlock(5, 1, 0xFFFF);
  const Block type0 = triggerBlock(0, 0, 0xFFFF);
  const Block type4 = triggerBlock(4, 0, 0xFFFF);
  const Block type6 = triggerBlock(6, 0, 0xFFFF);
  const Block germanAll = triggerBlock(builder::kGerman, 1, 0xFFFF);
  // The common end of the refusals of the FD, Gui and SD predicates. They write the same line to
  // both streams, so their rows use it twice.
  const std::string s =
      "() - this trigger is not yet implemented!! Use getKovoEvbIsExternalT3Trigger() meanwhile\n";
  // The texts are not uniform and must be kept as they are: some have "bool " before the function
  // name and some do not. Calibration and T3 say nothing for unknown type 5, while self, external
  // and random report the type on standard error.
  const std::vector<LineCase> cases = {
      {"ospa self", ospaBlock, getKovoEvbIsSelfTriggered, ospa("getKovoEvbIsSelfTriggered"), ""},
      {"ospa el", ospaBlock, getKovoEvbIsExternalElTrigger, ospa("getKovoEvbIsExternalElTrigger"),
       ""},
      {"ospa calib", ospaBlock, getKovoEvbIsCalibTrigger, ospa("getKovoEvbIsCalibTrigger"), ""},
      {"ospa random", ospaBlock, getKovoEvbIsRandomTrigger, ospa("getKovoEvbIsRandomTrigger"), ""},
      {"ospa T3", ospaBlock, getKovoEvbIsExternalT3Trigger, ospa("getKovoEvbIsExternalT3Trigger"),
       ""},
      {"French el", french, getKovoEvbIsExternalElTrigger,
       "\ngetKovoEvbIsExternalElTrigger() for French hardware: 1Wire = 1, lna1_on = 1, lna2_on = "
       "0 => _1wire_set && (lna1_on || lna2_on) = 1\n",
       ""},
      {"French calib", french, getKovoEvbIsCalibTrigger,
       "\ngetKovoEvbIsCalibTrigger() for French hardware: 1Wire = 1, lna1_on = 1, lna2_on = 0 => "
       "_1wire_set && !lna1_on && !lna2_on = 0\n",
       ""},
      {"French calib true", frenchCalib, getKovoEvbIsCalibTrigger,
       "\ngetKovoEvbIsCalibTrigger() for French hardware: 1Wire = 1, lna1_on = 0, lna2_on = 0 => "
       "_1wire_set && !lna1_on && !lna2_on = 1\n",
       ""},
      {"French random", french, getKovoEvbIsRandomTrigger,
       "quarvel - bool getKovoEvbIsRandomTrigger() - no random trigger defined for French "
       "electronics!\n",
       ""},
      {"French T3", french, getKovoEvbIsExternalT3Trigger,
       "quarvel - getKovoEvbIsExternalT3Trigger() - this trigger is not yet implemented for "
       "french electronics!!\n",
       ""},
      {"French self", french, getKovoEvbIsSelfTriggered, "", ""},
      {"Dutch T3", dutch, getKovoEvbIsExternalT3Trigger, "",
       "quarvel - getKovoEvbIsExternalT3Trigger() - this trigger is not yet implemented for dutch "
       "electronics!!\n"},
      {"type 5 self", type5, getKovoEvbIsSelfTriggered, "",
       "quarvel - getKovoEvbIsSelfTriggered() - unknown hardware type : 5\n"},
      {"type 5 el", type5, getKovoEvbIsExternalElTrigger, "",
       "quarvel - bool getKovoEvbIsExternalElTrigger() - unknown hardware type : 5\n"},
      {"type 5 random", type5, getKovoEvbIsRandomTrigger, "",
       "quarvel - bool getKovoEvbIsRandomTrigger() - unknown hardware type : 5\n"},
      {"type 0 self", type0, getKovoEvbIsSelfTriggered, "",
       "quarvel - getKovoEvbIsSelfTriggered() - unknown hardware type : 0\n"},
      {"type 4 el", type4, getKovoEvbIsExternalElTrigger, "",
       "quarvel - bool getKovoEvbIsExternalElTrigger() - unknown hardware type : 4\n"},
      {"type 6 random", type6, getKovoEvbIsRandomTrigger, "",
       "quarvel - bool getKovoEvbIsRandomTrigger() - unknown hardware type : 6\n"},
      {"type 5 calib", type5, getKovoEvbIsCalibTrigger, "", ""},
      {"type 5 T3", type5, getKovoEvbIsExternalT3Trigger, "", ""},
      {"French FD", french, getKovoEvbIsExternalFDT3Trigger,
       "quarvel - getKovoEvbIsExternalFDT3Trigger" + s,
       "quarvel - getKovoEvbIsExternalFDT3Trigger" + s},
      {"Dutch Gui", dutch, getKovoEvbIsExternalGuiT3Trigger,
       "quarvel - getKovoEvbIsExternalGuiT3Trigger" + s,
       "quarvel - getKovoEvbIsExternalGuiT3Trigger" + s},
      {"type 5 SD", type5, getKovoEvbIsExternalSDT3Trigger,
       "quarvel - getKovoEvbIsExternalSDT3Trigger" + s,
       "quarvel - getKovoEvbIsExternalSDT3Trigger" + s},
      {"ospa FD", ospaBlock, getKovoEvbIsExternalFDT3Trigger,
       "quarvel - getKovoEvbIsExternalFDT3Trigger" + s,
       "quarvel - getKovoEvbIsExternalFDT3Trigger" + s},
      // German answers every kind silently.
      {"German self", germanAll, getKovoEvbIsSelfTriggered, "", ""},
      {"German el", germanAll, getKovoEvbIsExternalElTrigger, "", ""},
      {"German calib", germanAll, getKovoEvbIsCalibTrigger, "", ""},
      {"German random", germanAll, getKovoEvbIsRandomTrigger, "", ""},
      {"German T3", germanAll, getKovoEvbIsExternalT3Trigger, "", ""},
      {"German FD", germanAll, getKovoEvbIsExternalFDT3Trigger, "", ""},
      {"German Gui", germanAll, getKovoEvbIsExternalGuiT3Trigger, "", ""},
      {"German SD", germanAll, getKovoEvbIsExternalSDT3Trigger, "", ""},
  };
  std::vector<Block> blocks;
  for (const LineCase& c : cases) blocks.push_back(c.block);
  openBlocks(blocks);
  {
    // Selecting a block may print as well. The capture has its own scope so that it has ended
    // before the first predicate is captured.
    CapturedOutput quiet;
    getKovoEventFirstLsData();
  }
  for (const LineCase& c : cases) {
    // The comparisons are the same for every row, so the trace is what names the failing row.
    SCOPED_TRACE(c.name);
    {
      // This capture holds the output of the predicate alone; the step to the next block comes
      // after it and goes into a capture of its own. The return value is dropped because the
      // answers are checked in KindsPerHardwareTypeAndVersion.
      CapturedOutput capture;
      c.predicate();
      EXPECT_EQ(capture.out(), c.out);
      EXPECT_EQ(capture.err(), c.err);
    }
    CapturedOutput quiet;
    getKovoEventNextLsData();
  }
}

// The French LNA switches are info words 10 and 11; a block whose info block
// is shorter has no such words, and what follows it (here ADC data) is not
// taken for them.
TEST_F(TriggersTest, FrenchSwitchesOnlyFromTheInfoBlock) {
  // The 1Wire flag is set, so the answer depends on the two switches alone: external if one is on,
  // calibration if both are off.
  Block block;
  block.hwType = builder::kFrench;
  block.trigger_flag = 0x0004;
  block.channel_mask = 0x1;
  block.tracelength = 12;
  // Each sample is the byte pair 00 80, which is 0x8000 as a little-endian word. Its top bit is
  // set, so a switch wrongly taken from the ADC data would read as on and turn the answer around.
  for (int i = 0; i < 12; ++i) block.adc.insert(block.adc.end(), {0x00, 0x80});
  // Eleven info words: word 10 is lna1_on, the word after it is ADC data.
  Block eleven = block;
  // Eleven words end with index 10, so lna1_on exists and is on while lna2_on has no word.
  eleven.info = std::vector<uint16_t>(11, 0);
  eleven.info[10] = 0x8000;
  openBlocks({block, eleven});
  CapturedOutput capture;
  // Both switches count as off here, so external is 1 && (0 || 0) = 0 and calibration is 1 && !0
  // && !0 = 1.
  EXPECT_FALSE(getKovoEvbIsExternalElTrigger());
  EXPECT_TRUE(getKovoEvbIsCalibTrigger());
  getKovoEventNextLsData();
  EXPECT_TRUE(getKovoEvbIsExternalElTrigger());
  // Capturing ends before the text is searched. Other lines may have been written too, so only
  // those with "1Wire" are kept.
  capture.stop();
  const std::vector<std::string> out = testsupport::linesWith(lines(capture.out()), "1Wire");
  // Two questions to the first block and one to the second give three lines. The check is an
  // ASSERT because the lines are indexed next.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NE(out[0].find("1Wire = 1, lna1_on = 0, lna2_on = 0"), std::string::npos);
  EXPECT_NE(out[1].find("1Wire = 1, lna1_on = 0, lna2_on = 0"), std::string::npos);
  // lna2_on is 0 although the word after the info block is 0x8000.
  EXPECT_NE(out[2].find("1Wire = 1, lna1_on = 1, lna2_on = 0"), std::string::npos);
}

// An event without station blocks still counts as read, so the predicates have no block to judge
// and must answer false.
TEST_F(TriggersTest, NoBlockSelected) {
  openBlocks({});
  CapturedOutput capture;
  EXPECT_EQ(askAll(), (Kinds{false, false, false, false, false, false, false, false}));
  capture.stop();
  // Only the three source predicates speak: they find no German block.
  const std::vector<std::string> err = lines(capture.err());
  // One line each from FD, Gui and SD, in the order askAll() calls them. The other five predicates
  // write nothing.
  ASSERT_EQ(err.size(), 3u);
  EXPECT_EQ(err[0],
            "quarvel - getKovoEvbIsExternalFDT3Trigger() - this trigger is not yet implemented!! "
            "Use getKovoEvbIsExternalT3Trigger() meanwhile");
  // At level 2 standard output has the same three lines, which also proves the other predicates
  // silent there.
  EXPECT_EQ(lines(capture.out()), err);
}

// Without autoRead the predicate asked first reads the station blocks, the
// source predicates through their hardware test.
TEST_F(TriggersTest, ReadsTheBlocksOnDemand) {
  // openBlocks() cannot be used here, as it demands that opening the file has already read the
  // blocks.
  Event event;
  event.blocks = {triggerBlock(builder::kGerman, 1, 0x0400)};
  EventFile().add(event).writeTo(path_.path());
  // Must come before the file is opened, or opening would read the data and leave nothing to do on
  // demand.
  testsupport::AutoReadScope noAutoRead(false);
  // Flag 0x0400 on a German block is true for both T3 and FD, so one file serves a predicate of
  // each group.
  for (bool (*predicate)() : {getKovoEvbIsExternalT3Trigger, getKovoEvbIsExternalFDT3Trigger}) {
    CapturedOutput quiet;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
    // The headers are read by hand, file before event. The check that follows confirms that the
    // station blocks are still unread when the predicate is called.
    ASSERT_TRUE(readKovoFileHeader());
    ASSERT_TRUE(readKovoEventHeader());
    ASSERT_FALSE(actEventDataRead);
    EXPECT_TRUE(predicate());
    EXPECT_TRUE(actEventDataRead);
    // Closing lets the second predicate start from a newly opened file instead of the blocks the
    // first one has read.
    closeKovoEventFile();
  }
}

// Closing drops the blocks, so each predicate tries to read them again, reports one error and
// answers false. All flag bits were set in the old block to make an answer taken from it stand
// out.
TEST_F(TriggersTest, ClosedFileReadsAndFailsOncePerPredicate) {
  openBlocks({triggerBlock(builder::kGerman, 1, 0xFFFF)});
  closeKovoEventFile();
  using Predicate = bool (*)();
  for (Predicate predicate :
       {getKovoEvbIsSelfTriggered, getKovoEvbIsExternalElTrigger, getKovoEvbIsCalibTrigger,
        getKovoEvbIsRandomTrigger, getKovoEvbIsExternalT3Trigger}) {
    // A new capture for each predicate makes the exact comparison mean one error line per call,
    // not one for the whole loop.
    CapturedOutput capture;
    EXPECT_FALSE(predicate());
    EXPECT_EQ(capture.err(), "quarvel - readKovoEventData() - no kovo event file open!\n");
  }
}

// The source predicates have no read of their own: the read of the hardware
// test fails, and with no German block they refuse as for any other block.
TEST_F(TriggersTest, ClosedFileSourcePredicatesRefuse) {
  openBlocks({triggerBlock(builder::kGerman, 1, 0xFFFF)});
  closeKovoEventFile();
  // Replaces the fixture's level until the end of the test. At 0 the refusal still reaches
  // standard output, as it is an llout0 line.
  testsupport::LogLevelScope level0(0);
  struct Source {
    bool (*predicate)();
    const char* name;
  };
  for (const Source& source : {Source{getKovoEvbIsExternalFDT3Trigger, "FD"},
                               Source{getKovoEvbIsExternalGuiT3Trigger, "Gui"},
                               Source{getKovoEvbIsExternalSDT3Trigger, "SD"}}) {
    // The name completes the function name in the message: "FD" gives
    // getKovoEvbIsExternalFDT3Trigger().
    const std::string refusal = std::string("quarvel - getKovoEvbIsExternal") + source.name +
                                "T3Trigger() - this trigger is not yet implemented!! Use "
                                "getKovoEvbIsExternalT3Trigger() meanwhile\n";
    CapturedOutput capture;
    EXPECT_FALSE(source.predicate());
    // The order counts: the hardware test tries to read first and reports the closed file, then
    // the predicate refuses. Only the refusal is repeated on standard output.
    EXPECT_EQ(capture.err(),
              "quarvel - readKovoEventData() - no kovo event file open!\n" + refusal);
    EXPECT_EQ(capture.out(), refusal);
  }
}

// Which stream carries each line: at level 0 only the llout0 lines reach
// standard output, the llout1 lines do not; standard error is unaffected.
TEST_F(TriggersTest, LinesGoToTheirStreams) {
  const Block ospaBlock = triggerBlock(builder::kOspa, 0, 0xFFFF);
  const Block french = triggerBlock(builder::kFrench, 1, 0x0004, 0, 0x8123, 0x0456);
  const Block dutch = triggerBlock(builder::kDutch, 3, 0);
  const Block type5 = triggerBlock(5, 1, 0xFFFF);
  struct Case {
    const char* name;
    Block block;
    bool (*predicate)();
    int stream;  // the llout stream of the line; -1 for none
    // Independent of the stream: the SD predicate on a Dutch block writes to llout0 and to
    // standard error, so its row has both.
    bool toStandardError;
  };
  const std::vector<Case> cases = {
      {"A self", ospaBlock, getKovoEvbIsSelfTriggered, 1, false},
      {"A el", ospaBlock, getKovoEvbIsExternalElTrigger, 1, false},
      {"A calib", ospaBlock, getKovoEvbIsCalibTrigger, 1, false},
      {"A random", ospaBlock, getKovoEvbIsRandomTrigger, 1, false},
      {"A T3", ospaBlock, getKovoEvbIsExternalT3Trigger, 1, false},
      {"F el", french, getKovoEvbIsExternalElTrigger, 0, false},
      {"F calib", french, getKovoEvbIsCalibTrigger, 0, false},
      {"R", french, getKovoEvbIsRandomTrigger, 1, false},
      {"N French", french, getKovoEvbIsExternalT3Trigger, 0, false},
      {"N Dutch", dutch, getKovoEvbIsExternalT3Trigger, -1, true},
      {"U1", type5, getKovoEvbIsSelfTriggered, -1, true},
      {"S", dutch, getKovoEvbIsExternalSDT3Trigger, 0, true},
  };
  std::vector<Block> blocks;
  for (const Case& c : cases) blocks.push_back(c.block);
  openBlocks(blocks);
  // Standard output of each row at level 2, stored by row index for the second pass.
  std::vector<std::string> shownAtTwo;
  {
    CapturedOutput quiet;
    getKovoEventFirstLsData();
  }
  for (const Case& c : cases) {
    CapturedOutput capture;
    c.predicate();
    // Taken before the next block is selected, so that output of the selection cannot get into the
    // stored text.
    shownAtTwo.push_back(capture.out());
    CapturedOutput quiet;
    getKovoEventNextLsData();
  }
  testsupport::LogLevelScope level0(0);
  {
    CapturedOutput quiet;
    // The first pass has run past the last block, so the walk starts again at the first one to
    // match the rows.
    getKovoEventFirstLsData();
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    CapturedOutput capture;
    c.predicate();
    capture.stop();
    // A row with a stream must have shown something at level 2. Otherwise the comparison below
    // could pass on two empty texts.
    EXPECT_EQ(shownAtTwo[i].empty(), c.stream < 0);
    // For "F el" on llout0 the full text must come back at level 0; for "A self" on llout1 nothing
    // may be left.
    EXPECT_EQ(capture.out(), c.stream == 0 ? shownAtTwo[i] : "");
    EXPECT_EQ(capture.err().empty(), !c.toStandardError);
    CapturedOutput quiet;
    getKovoEventNextLsData();
  }
}

// The French line writes its values as 1 or 0, whatever the program set on
// llout0, and leaves the base of llout0 as it was: it has no number to
// switch to decimal for.
TEST_F(TriggersTest, FrenchLineLeavesTheFormatOfItsStream) {
  openBlocks({triggerBlock(builder::kFrench, 1, 0x0004, 0, 0x8123, 0x0456)});
  testsupport::LogLevelScope level0(0);
  // Both settings stay on the stream. With boolalpha a bool inserted directly would appear as
  // "true", and with hex a later number is written in base 16.
  llout0 << std::hex << std::boolalpha;
  CapturedOutput capture;
  EXPECT_TRUE(getKovoEvbIsExternalElTrigger());
  EXPECT_FALSE(getKovoEvbIsCalibTrigger());
  // Shows that hex is still in force after both predicates: 255 comes out as "ff", whereas a
  // switch to decimal would leave "255".
  llout0 << 255 << std::endl;
  EXPECT_EQ(capture.out(),
            "\ngetKovoEvbIsExternalElTrigger() for French hardware: 1Wire = 1, lna1_on = 1, "
            "lna2_on = 0 => _1wire_set && (lna1_on || lna2_on) = 1\n"
            "\ngetKovoEvbIsCalibTrigger() for French hardware: 1Wire = 1, lna1_on = 1, lna2_on = "
            "0 => _1wire_set && !lna1_on && !lna2_on = 0\n"
            "ff\n");
  EXPECT_EQ(capture.err(), "");
}

}  // namespace
}  // namespace test_triggers
