// Time stamps of the event and of the selected block on the GPS scale: which
// versions mark a stored value as GPS time, the conversion of UTC values and
// its wrap-around, and the failure values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"
#include "testing/support/opened_file.h"
#include "testing/support/reader_scope.h"

namespace test_gps_time {
namespace {

using builder::Block;
using builder::Event;
using builder::EventFile;
using testsupport::CapturedOutput;

constexpr uint32_t k2010 = 1262304000u;       // 2010-01-01 00:00:00 UTC
// 1262304000 - 315964815 = 946339185. Most tables expect either k2010 or this value, so the result
// alone tells whether the offset was subtracted.
constexpr uint32_t k2010Gps = 946339185u;     // the same less 315964815
// 4294967296 - 315964815 = 3979002481: the subtraction is unsigned, so a time before the offset
// wraps instead of going negative.
constexpr uint32_t kZeroAsGps = 3979002481u;  // 0 less 315964815, modulo 2^32

// A block whose version word is in the file for every known hardware type.
Block timedBlock(uint8_t type, uint16_t version, uint32_t seconds = k2010,
                 uint32_t nanoseconds = 0) {
  Block block;
  block.hwType = type;
  block.version = version;
  block.gpsSeconds = seconds;
  block.gpsNanoseconds = nanoseconds;
  // The number of info words decides whether the version word is written: 8 words make
  // header_length 19 and 18 words make 29, so these 20 make 31. Shortening the vector can make a
  // block lose its version in the file, whatever block.version says.
  block.info = std::vector<uint16_t>(20, 0);
  return block;
}

// The seconds are signed here, while the getter under test returns them unsigned: -1 comes back as
// 4294967295 when it is kept, and as 3979002480 once the offset is subtracted.
Event timedEvent(int32_t seconds, uint16_t eventVersion, std::vector<Block> blocks) {
  Event event;
  event.seconds = seconds;
  event.event_version = eventVersion;
  event.blocks = std::move(blocks);
  return event;
}

// The tests compare the captured output as a whole, so spacing and the final newline count. The
// value in the line is the converted one, not the stored one.
std::string eventConverted(uint32_t value) {
  return "quarvel - getKovoEventGPSSeconds(): returning UTC time converted to GPS format: " +
         std::to_string(value) + "\n";
}
// The space before the newline is part of the expected text.
const std::string kEventAlreadyGps =
    "quarvel - getKovoEventGPSSeconds(): getKovoEventEventVersion() > 1, just returning time "
    "already in GPS format \n";

std::string blockConverted(uint32_t value) {
  return "quarvel - getKovoEvbGPSseconds(): returning UTC time converted to GPS format: " +
         std::to_string(value) + "\n";
}
std::string ospaUnchanged(uint32_t value) {
  return "quarvel - getKovoEvbGPSseconds(): found LS_OSPA, returning time without correction : " +
         std::to_string(value) + "\n";
}

// Files read at log level 2 (llout0 to llout2 reach standard output).
class GpsTimeTest : public ::testing::Test {
 protected:
  // Only creates the file. Tests that check which reads a getter triggers use this and open the
  // file themselves; the others use open().
  void write(const std::vector<Event>& events) { testsupport::writeEvents(path_, events); }
  void open(const std::vector<Event>& events) { testsupport::openWrittenFile(path_, events); }
  // Moves to the next event without output.
  static void next() {
    // The capture keeps the output of the move out of the caller's own capture, which is started
    // afterwards. A failed ASSERT_NE returns from next() only, so the calling test goes on.
    CapturedOutput quiet;
    ASSERT_NE(getNextKovoEvent(), nullptr);
  }

  // Members are destroyed in reverse order, so this scope outlives cleanup_ and path_. Tests that
  // need another level nest their own scope inside it.
  testsupport::LogLevelScope level_{2};
  testsupport::ReaderCleanup cleanup_;
  builder::TempPath path_;
};

// One row is one event. An empty out means the getter must stay silent, which tells apart the two
// ways to get an unchanged time: an event version above 1 prints a line, a block version above 1
// prints nothing.
struct EventCase {
  const char* name;
  Event event;
  uint32_t expected;
  std::string out;
};

TEST_F(GpsTimeTest, EventTimeScaleFromEventVersionThenSelectedBlock) {
  using builder::kDutch;
  using builder::kFrench;
  using builder::kGerman;
  using builder::kOspa;
  Event unsetTypeWord = timedEvent(k2010, 0, {timedBlock(kGerman, 2)});
  // Taken literally, the upper half would be version 65535, which is above 1 and would give the
  // "already in GPS format" line. The empty output expected in the table shows that the decision
  // went to the block instead.
  unsetTypeWord.typeWord = 0xFFFFFFFFu;  // type and version count as 0
  // The same unset word with a block of version 1 must convert, so the result above comes from the
  // block and not from the unset word itself.
  Event unsetTypeWordUtc = timedEvent(k2010, 0, {timedBlock(kGerman, 1)});
  unsetTypeWordUtc.typeWord = 0xFFFFFFFFu;
  Event version1AllTypeBits = timedEvent(k2010, 0, {timedBlock(kGerman, 1)});
  // The version sits in the upper 16 bits, here 1, and the type in the lower 16. Version 1 is not
  // above 1, so the block decides, and the full type bits must not leak into the version.
  version1AllTypeBits.typeWord = 0x0001FFFFu;
  // Version 7 would count as GPS if it reached the file. The row expects a conversion because it
  // does not.
  Block oldGerman = timedBlock(kGerman, 7);
  oldGerman.info.resize(8);  // header_length 19: no version word in the file, version 0

  // An event version above 1 settles the matter whatever the block says. Otherwise the time is
  // kept only if the selected block is German, Dutch, French or LS_OSPA with a version above 1;
  // with an unknown type, a lower version or no block, 315964815 is subtracted. At the edge,
  // 315964815 gives 0 and 315964814 gives 0xFFFFFFFF.
  const std::vector<EventCase> cases = {
      {"event v2, UTC block", timedEvent(k2010, 2, {timedBlock(kGerman, 1)}), k2010,
       kEventAlreadyGps},
      {"event v3, unknown type", timedEvent(k2010, 3, {timedBlock(5, 0)}), k2010, kEventAlreadyGps},
      {"event v2, no blocks", timedEvent(k2010, 2, {}), k2010, kEventAlreadyGps},
      {"German v1", timedEvent(k2010, 1, {timedBlock(kGerman, 1)}), k2010Gps,
       eventConverted(k2010Gps)},
      {"German v2", timedEvent(k2010, 1, {timedBlock(kGerman, 2)}), k2010, ""},
      {"Dutch v2", timedEvent(k2010, 1, {timedBlock(kDutch, 2)}), k2010, ""},
      {"Dutch v1", timedEvent(k2010, 1, {timedBlock(kDutch, 1)}), k2010Gps,
       eventConverted(k2010Gps)},
      {"French v9", timedEvent(k2010, 0, {timedBlock(kFrench, 9)}), k2010, ""},
      {"French v0", timedEvent(k2010, 0, {timedBlock(kFrench, 0)}), k2010Gps,
       eventConverted(k2010Gps)},
      {"ospa v2", timedEvent(k2010, 1, {timedBlock(kOspa, 2)}), k2010, ""},
      {"ospa v1", timedEvent(k2010, 1, {timedBlock(kOspa, 1)}), k2010Gps, eventConverted(k2010Gps)},
      {"unknown type 5 v3", timedEvent(k2010, 1, {timedBlock(5, 3)}), k2010Gps,
       eventConverted(k2010Gps)},
      {"unknown type 0 v2", timedEvent(k2010, 1, {timedBlock(0, 2)}), k2010Gps,
       eventConverted(k2010Gps)},
      {"German without version word", timedEvent(k2010, 1, {oldGerman}), k2010Gps,
       eventConverted(k2010Gps)},
      {"special German v5", timedEvent(k2010, 1, {builder::specialGermanBlock(5)}), k2010, ""},
      {"special German v1", timedEvent(k2010, 1, {builder::specialGermanBlock(1)}), k2010Gps,
       eventConverted(k2010Gps)},
      {"no blocks", timedEvent(k2010, 1, {}), k2010Gps, eventConverted(k2010Gps)},
      {"type word unset, GPS block", unsetTypeWord, k2010, ""},
      {"type word unset, UTC block", unsetTypeWordUtc, k2010Gps, eventConverted(k2010Gps)},
      {"version 1 under type 0xFFFF", version1AllTypeBits, k2010Gps, eventConverted(k2010Gps)},
      {"zero wraps", timedEvent(0, 1, {timedBlock(kGerman, 0)}), kZeroAsGps,
       eventConverted(kZeroAsGps)},
      {"just below the offset wraps", timedEvent(315964814, 1, {timedBlock(kGerman, 0)}),
       0xFFFFFFFFu, eventConverted(0xFFFFFFFFu)},
      {"the offset itself", timedEvent(315964815, 1, {timedBlock(kGerman, 0)}), 0,
       eventConverted(0)},
      {"negative -1 is 2^32 - 1", timedEvent(-1, 1, {timedBlock(kGerman, 0)}), 3979002480u,
       eventConverted(3979002480u)},
      {"negative -1 kept", timedEvent(-1, 2, {}), 0xFFFFFFFFu, kEventAlreadyGps},
      {"INT32_MIN", timedEvent(INT32_MIN, 1, {timedBlock(kGerman, 0)}), 1831518833u,
       eventConverted(1831518833u)},
  };
  std::vector<Event> events;
  for (const EventCase& c : cases) events.push_back(c.event);
  open(events);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Opening leaves the first event current, so only later rows move on. Row i must meet event i:
    // one move too many or too few would hold every later row against the wrong event.
    if (i > 0) next();
    CapturedOutput capture;
    EXPECT_EQ(getKovoEventGPSSeconds(), cases[i].expected);
    EXPECT_EQ(capture.out(), cases[i].out);
    // 0xFFFFFFFF is also what the getter returns when it has no event header. For the rows that
    // expect this value, the output and the empty error stream show that it is a real result.
    EXPECT_EQ(capture.err(), "");
  }
}

// The event time is worked out anew on each call: event version 1 leaves the choice to the
// selected block, so the same event gives 946339185 under the block of version 1 and 1262304000
// under the block of version 2.
TEST_F(GpsTimeTest, EventTimeFollowsTheSelectedBlock) {
  open({timedEvent(k2010, 1, {timedBlock(builder::kGerman, 1), timedBlock(builder::kGerman, 2)})});
  CapturedOutput quiet;
  EXPECT_EQ(getKovoEventGPSSeconds(), k2010Gps);
  getKovoEventNextLsData();
  EXPECT_EQ(getKovoEventGPSSeconds(), k2010);
  getKovoEventNextLsData();  // past the last block: the last one stays selected
  EXPECT_EQ(getKovoEventGPSSeconds(), k2010);
  getKovoEventFirstLsData();
  EXPECT_EQ(getKovoEventGPSSeconds(), k2010Gps);
}

// One row is one block; all rows become blocks of a single event, in table order.
struct BlockCase {
  const char* name;
  Block block;
  uint32_t expected;
  std::string out;
};

// The sub-second part is never folded into the seconds: blocks alternate
// between the largest nanosecond values a field can hold.
TEST_F(GpsTimeTest, BlockTimeScaleFromBlockVersionAndType) {
  using builder::kDutch;
  using builder::kFrench;
  using builder::kGerman;
  using builder::kOspa;
  Block special = builder::specialGermanBlock(5);
  // The builder's special block brings its own seconds, so they are set here to get a known
  // result. The event table needs no such step, as it checks the seconds of the event.
  special.gpsSeconds = k2010;
  Block oldDutch = timedBlock(kDutch, 4);
  // Version 4 would count as GPS, but it is not written. The Dutch block loses its version word at
  // 18 info words, whereas the German one in the event table is cut to 8.
  oldDutch.info.resize(18);  // header_length 29: no version word in the file
  // The rule on type and version matches the one for events, but the output differs: a kept
  // LS_OSPA time prints a line, while kept German, Dutch and French times print none. The largest
  // value converts to 4294967295 - 315964815 = 3979002480.
  const std::vector<BlockCase> cases = {
      {"German v2", timedBlock(kGerman, 2), k2010, ""},
      {"Dutch v2", timedBlock(kDutch, 2), k2010, ""},
      {"French v65535", timedBlock(kFrench, 0xFFFF), k2010, ""},
      {"ospa v2", timedBlock(kOspa, 2), k2010, ospaUnchanged(k2010)},
      {"ospa v1", timedBlock(kOspa, 1), k2010Gps, blockConverted(k2010Gps)},
      {"German v1", timedBlock(kGerman, 1), k2010Gps, blockConverted(k2010Gps)},
      {"Dutch v0", timedBlock(kDutch, 0), k2010Gps, blockConverted(k2010Gps)},
      {"Dutch without version word", oldDutch, k2010Gps, blockConverted(k2010Gps)},
      {"French v1", timedBlock(kFrench, 1), k2010Gps, blockConverted(k2010Gps)},
      {"unknown type 5 v3", timedBlock(5, 3), k2010Gps, blockConverted(k2010Gps)},
      {"unknown type 6 v2", timedBlock(6, 2), k2010Gps, blockConverted(k2010Gps)},
      {"special German v5", special, k2010, ""},
      {"zero wraps", timedBlock(kGerman, 0, 0), kZeroAsGps, blockConverted(kZeroAsGps)},
      {"largest kept", timedBlock(kGerman, 2, 0xFFFFFFFFu), 0xFFFFFFFFu, ""},
      {"largest converted", timedBlock(kGerman, 1, 0xFFFFFFFFu), 3979002480u,
       blockConverted(3979002480u)},
      {"ospa largest kept", timedBlock(kOspa, 3, 0xFFFFFFFFu), 0xFFFFFFFFu,
       ospaUnchanged(0xFFFFFFFFu)},
      {"the offset itself", timedBlock(kFrench, 1, 315964815u), 0, blockConverted(0)},
      {"just below the offset", timedBlock(kFrench, 1, 315964814u), 0xFFFFFFFFu,
       blockConverted(0xFFFFFFFFu)},
  };
  // The event version plays no part in the block's time.
  Event event = timedEvent(k2010, 2, {});
  // Even rows get the first value and odd rows the second, so neighbouring blocks differ and a
  // value left over from the previous block would show. Both loops must pick by the same i % 2.
  const uint32_t nanoseconds[] = {0xFFFFFFFFu, 999999999u};
  for (size_t i = 0; i < cases.size(); ++i) {
    Block block = cases[i].block;
    block.gpsNanoseconds = nanoseconds[i % 2];
    event.blocks.push_back(block);
  }
  open({event});
  {
    CapturedOutput quiet;
    getKovoEventFirstLsData();
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    {
      // This capture ends with its block, before the next one starts, so only the line of the
      // seconds getter is compared.
      CapturedOutput capture;
      EXPECT_EQ(getKovoEvbGPSseconds(), cases[i].expected);
      EXPECT_EQ(capture.out(), cases[i].out);
      EXPECT_EQ(capture.err(), "");
    }
    CapturedOutput quiet;
    EXPECT_EQ(getKovoEvbGPSnanoseconds(), nanoseconds[i % 2]);
    // After the last row this call runs past the last block, which merely leaves that block
    // selected.
    getKovoEventNextLsData();
  }
}

TEST_F(GpsTimeTest, BlockConversionIsANoticeSeenAtLevelZero) {
  open({timedEvent(k2010, 1, {timedBlock(builder::kGerman, 1), timedBlock(builder::kOspa, 2)})});
  // The file is opened at the fixture's level 2; only the getters below run at level 0.
  testsupport::LogLevelScope level0(0);
  CapturedOutput capture;
  EXPECT_EQ(getKovoEvbGPSseconds(), k2010Gps);
  EXPECT_EQ(getKovoEventGPSSeconds(), k2010Gps);  // its line is a trace, not shown
  getKovoEventNextLsData();
  EXPECT_EQ(getKovoEvbGPSseconds(), k2010);  // likewise
  // Three getters ran under one capture, and only the first may have left a line.
  EXPECT_EQ(capture.out(), blockConverted(k2010Gps));
  EXPECT_EQ(capture.err(), "");
}

// The event lines and the LS_OSPA line are traces on llout2, hidden at
// level 1; the block conversion is a notice on llout0. Lines with a value
// leave their stream in decimal, the line without one leaves it as it was.
TEST_F(GpsTimeTest, LinesGoToTheirStreamsAndLeaveTheirBase) {
  using builder::kGerman;
  using builder::kOspa;
  struct Case {
    const char* name;
    uint32_t (*get)();
    // Also the lowest log level at which the line is shown: 0 for llout0, 2 for llout2.
    int stream;
    std::string line;  // at level 2, the stream in hexadecimal before
    bool leavesDecimal;
  };
  // The first event serves the first two cases and the second event the last two: version 2 with
  // an LS_OSPA block keeps both times, version 1 with a German block of version 1 converts both.
  const std::vector<Event> events = {
      timedEvent(k2010, 2, {timedBlock(kOspa, 2)}),
      timedEvent(k2010, 1, {timedBlock(kGerman, 1)}),
  };
  const std::vector<Case> cases = {
      {"event already GPS", getKovoEventGPSSeconds, 2, kEventAlreadyGps, false},
      {"ospa block", getKovoEvbGPSseconds, 2, ospaUnchanged(k2010), true},
      {"event converted", getKovoEventGPSSeconds, 2, eventConverted(k2010Gps), true},
      {"block converted", getKovoEvbGPSseconds, 0, blockConverted(k2010Gps), true},
  };
  for (int level : {2, 1}) {
    // The pass before ended on the second event, so each level opens the file again to start at
    // the first.
    open(events);
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
      if (i == 2) next();
      testsupport::LogLevelScope scope(level);
      std::ostream& stream = c.stream == 0 ? llout0 : llout2;
      // The base sticks to the stream, so this shows whether a getter sets decimal itself. Without
      // that, 946339185 would be printed as 3867fd71.
      stream << std::hex;
      CapturedOutput capture;
      c.get();
      capture.stop();
      // At level 1 the llout2 lines must vanish, while the llout0 line still appears.
      EXPECT_EQ(capture.out(), level >= c.stream ? c.line : "");
      EXPECT_EQ(capture.err(), "");
      const bool decimal = (stream.flags() & std::ios_base::basefield) == std::ios_base::dec;
      // Checked at both levels: the base is expected to change even when the line itself is
      // hidden.
      EXPECT_EQ(decimal, c.leavesDecimal);
    }
    CapturedOutput quiet;
    closeKovoEventFile();
  }
}

TEST_F(GpsTimeTest, NoBlockSelected) {
  open({timedEvent(k2010, 1, {})});
  CapturedOutput capture;
  // 0 is also the proper result for a block whose time equals the offset, so a caller cannot tell
  // the two apart by the value. The event getter treats an event without blocks differently and
  // converts its time.
  EXPECT_EQ(getKovoEvbGPSseconds(), 0u);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

TEST_F(GpsTimeTest, ClosedFile) {
  // Both versions say GPS, so data kept from before the close would give k2010 instead of the
  // failure values.
  open({timedEvent(k2010, 2, {timedBlock(builder::kGerman, 2)})});
  closeKovoEventFile();
  testsupport::LogLevelScope level0(0);
  {
    CapturedOutput capture;
    // The two getters fail with different values, 0xFFFFFFFF here and 0 for the block, and each
    // message names the read that the getter tried first.
    EXPECT_EQ(getKovoEventGPSSeconds(), 0xFFFFFFFFu);
    EXPECT_EQ(capture.out(), "");
    EXPECT_EQ(capture.err(), "quarvel - readKovoEventHeader() - no kovo event file open!\n");
  }
  CapturedOutput capture;
  EXPECT_EQ(getKovoEvbGPSseconds(), 0u);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "quarvel - readKovoEventData() - no kovo event file open!\n");
}

TEST_F(GpsTimeTest, NoEventHeaderAtTheEndOfTheFile) {
  // A file without events still opens; the failure comes only when the getter asks for an event
  // header.
  write({});
  {
    CapturedOutput quiet;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  }
  testsupport::LogLevelScope level0(0);
  CapturedOutput capture;
  EXPECT_EQ(getKovoEventGPSSeconds(), 0xFFFFFFFFu);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "quarvel - readKovoEventHeader() - reached end of file \n");
}

// An event whose blocks cannot be read: no block can say GPS, so the event
// time is converted; the blocks are tried once, not once per hardware type.
TEST_F(GpsTimeTest, UnreadableBlocksConvertTheEventTime) {
  Block cut = timedBlock(builder::kGerman, 2);
  cut.channel_mask = 0x1;
  cut.tracelength = 8;
  // One channel of 8 samples takes 12 bytes, one and a half per sample.
  cut.adc = builder::Bytes(12, 0x55);
  EventFile file;
  file.add(timedEvent(k2010, 1, {cut}));
  // Cutting at the very end leaves the event header whole, so the header can be read and the
  // blocks cannot. Had the German block of version 2 been read, the time would have stayed k2010.
  file.writeTo(path_.path(), file.bytes().size() - 1);  // the last ADC byte is missing
  {
    CapturedOutput quiet;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
    ASSERT_TRUE(actEventHeaderRead);
    ASSERT_FALSE(actEventDataRead);
  }
  testsupport::LogLevelScope level0(0);
  CapturedOutput capture;
  EXPECT_EQ(getKovoEventGPSSeconds(), k2010Gps);
  capture.stop();
  EXPECT_EQ(capture.out(), "");
  // The comparison is exact, so a second attempt at the blocks would fail it by repeating the
  // line.
  EXPECT_EQ(capture.err(), "quarvel - readKovoEventData() - reached end of file \n");
}

TEST_F(GpsTimeTest, ReadsHeaderAndBlocksOnDemand) {
  // The block's 1000 seconds differ from the event's k2010, so a mix-up of the two times would
  // show.
  write({timedEvent(k2010, 1, {timedBlock(builder::kGerman, 2, 1000)})});
  testsupport::AutoReadScope noAutoRead(false);
  CapturedOutput quiet;
  ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  ASSERT_TRUE(readKovoFileHeader());
  ASSERT_FALSE(actEventHeaderRead);
  // The German block of version 2 can only decide after both reads.
  EXPECT_EQ(getKovoEventGPSSeconds(), k2010);
  EXPECT_TRUE(actEventDataRead);
  EXPECT_EQ(getKovoEvbGPSseconds(), 1000u);
}

TEST_F(GpsTimeTest, EventVersionTwoLeavesTheBlocksUnread) {
  // The block is of version 1 and would ask for a conversion, but the event version settles the
  // result before any block is needed.
  write({timedEvent(k2010, 2, {timedBlock(builder::kGerman, 1)})});
  testsupport::AutoReadScope noAutoRead(false);
  CapturedOutput quiet;
  ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  ASSERT_TRUE(readKovoFileHeader());
  EXPECT_EQ(getKovoEventGPSSeconds(), k2010);
  EXPECT_TRUE(actEventHeaderRead);
  EXPECT_FALSE(actEventDataRead);
}

TEST_F(GpsTimeTest, BlockReadOnDemand) {
  // One second above the offset, so the result is 1 and cannot be mistaken for the failure value
  // 0.
  write({timedEvent(k2010, 1, {timedBlock(builder::kGerman, 1, 315964816u)})});
  testsupport::AutoReadScope noAutoRead(false);
  CapturedOutput quiet;
  ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  ASSERT_TRUE(readKovoFileHeader());
  ASSERT_TRUE(readKovoEventHeader());
  // Only the event header has been read so far; the getter has to fetch the blocks itself.
  ASSERT_FALSE(actEventDataRead);
  EXPECT_EQ(getKovoEvbGPSseconds(), 1u);
}

}  // namespace
}  // namespace test_gps_time
