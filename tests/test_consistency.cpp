// The consistency check of the current event: its size report, the lines per
// station block, the header-length and event-length findings, the failure
// notice for unknown hardware, and the switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"
#include "testing/support/opened_file.h"
#include "testing/support/reader_scope.h"

namespace test_consistency {
namespace {

using builder::Block;
using builder::Event;
using builder::EventFile;
using testsupport::CapturedOutput;
using testsupport::lines;
using Lines = std::vector<std::string>;

// Written when the walk asks for a block after the last one, so it is expected once, after the
// final block's lines and before the event total. An event without blocks does not produce it.
const char* const kAtLastBlock =
    "quarvel::getKovoEventNextLsData() - already at last event body, returning NULL!";

// Opens the output of a run at level 1 and is missing at level 0. The numbers are literals, not
// sizeof expressions, so a changed structure layout or limit shows up as a failure here.
Lines sizeReport() {
  return {"checkConsistency KOVO_EVENT_HEADER_SIZE: 48",
          "\t: LS_MAX_ID: 65536",
          "\t: LS_MAX_DATA_SIZE: 12288",
          "\t: sizeof(ls_data_unused): 40",
          "\t: sizeof(ls_data): 32",
          "\t: sizeof(ls_data_msg): 40",
          "\t: sizeof(kovo_event): 1648",
          "\t: offsetof(kovo_event, lsdataptr): 48",
          "\t: sizeof(kovo_file_header): 40",
          "\t: sizeof(t3_event_request_list_msg): 32",
          "\t: sizeof(t3_event_request_list): 16",
          "\t: sizeof(AMSG): 4",
          "\t: sizeof(T3BODY): 2"};
}

// Takes long long so that block sums beyond 32 bits print as exactly as the int fields.
std::string n(long long value) { return std::to_string(value); }

// The three lines the check writes for every block, in order.
Lines blockLines(int index, int headerLength, long long blockSize, int channels, int tracelength,
                 int resolution, int length, long long expected) {
  // header_length and length count 16-bit words, while the sizes are in bytes. With header_length
  // 23 the first line gives 2 x 23 + 6 = 52, and 6000 ADC bytes make blockSize 6052. The caller
  // works out `expected` as (2 x length - 6 - ADC bytes) / 2; for length 3026 that is (6052 - 6 -
  // 6000) / 2 = 23.
  return {"checkConsistency ls eventbody + add. info of station at index " + n(index) +
              " has length: " + n(2 * headerLength + 6) + ", header_length: " + n(headerLength) +
              ", offsetof(...header_length): 6",
          "checkConsistency ls data of station at index " + n(index) + " have total length " +
              n(blockSize) + " channels present: " + n(channels) +
              ", tracelength: " + n(tracelength) + ", resolution: " + n(resolution),
          "checkConsistency check header length 2:  EVENTBODY length " + n(length) +
              ", EVENTBODY header_length " + n(headerLength) +
              ", offsetof(EVENTBODY, header_length): 6, calculated head length: " + n(expected)};
}

// The text ends in a newline of its own when written, so the tests expect an empty line after it.
// The same holds for lengthError.
std::string headerError(int given, long long expected) {
  return "checkConsistency - ERROR - given header length : " + n(given) +
         " is NOT what it should be: " + n(expected) + " (calculated from  eventbody length)";
}

std::string eventLine(long long calculated, int given) {
  return "checkConsistency calculated event length: " + n(calculated) +
         ", given event length: " + n(given);
}

// The given length comes first here, the reverse of eventLine, which takes the calculated one
// first.
std::string lengthError(int given, long long calculated) {
  return "checkConsistency - ERROR - given length : " + n(given) +
         " is NOT how it should be: " + n(calculated) +
         " (calculated from getKovoEvbChannelPresentCount(), getKovoEvbTracelength(), "
         "getKovoEvbADCresolution(),...)";
}

std::string unknownType(int type) {
  return "checkConsistency - ERROR - unknown hardware type : " + n(type);
}

// The failure notice for an error text made of `textLines` (each ending in
// a newline, so an empty line follows).
Lines notice(const std::string& path, const Lines& textLines) {
  // The path line ends in " : " and the error text starts on the next line.
  Lines out{"consistencyFailure - Consistency failure in data file " + path + " : "};
  out.insert(out.end(), textLines.begin(), textLines.end());
  out.push_back("");
  out.push_back("consistencyFailure - exiting!");
  return out;
}

// Each part is a list of lines, so single lines go in as a braced group such as {eventLine(44,
// 44)}. An empty part adds nothing, which lets a test leave out a notice without another branch.
Lines join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

builder::Bytes zeros(size_t count) { return builder::Bytes(count, 0); }

// The German block of four channels of 1000 samples at 12 bits: header_length
// 23 without a version word, 6000 ADC bytes, length 3026.
Block germanFourChannels() {
  // The mask 0xF selects four channels: 4 x 1000 x 12 / 8 = 6000 ADC bytes. The part before them
  // is 2 x 23 + 6 = 52 bytes, so the block has 6052 bytes, or 3026 words. Tests that need a
  // mismatch change only `adc` and leave these header fields alone.
  Block block;
  block.hwType = builder::kGerman;
  block.headerLength = 23;
  block.info = std::vector<uint16_t>(12, 0);
  block.channel_mask = 0xF;
  block.tracelength = 1000;
  block.ADC_resolution = 12;
  block.adc = zeros(6000);
  return block;
}

// An unknown-type block without ADC data: header_length 23, length 26.
Block unknownBlock(uint8_t type) {
  // Mask, trace length and resolution keep the builder's defaults, which the check reports as 0
  // channels, tracelength 0 and resolution 12. The block is 52 bytes long.
  Block block;
  block.hwType = type;
  block.info = std::vector<uint16_t>(12, 0);
  return block;
}

// A file written from events and opened (first event read); the check is
// run at log level 1 with everything it writes captured.
class ConsistencyTest : public ::testing::Test {
 protected:
  void open(const std::vector<Event>& events) { testsupport::openWrittenFile(path_, events); }
  void openBlocks(const std::vector<Block>& blocks) {
    Event event;
    event.blocks = blocks;
    open({event});
  }
  // The check's standard output; its standard error must stay empty.
  Lines check(int level = 1) {
    // The level holds for this call only, so one test can run the check at level 1 and then at
    // level 0 on the same open event.
    testsupport::LogLevelScope scope(level);
    CapturedOutput capture;
    checkConsistency();
    // Capturing ends before the expectation below, so that a failure message reaches the real
    // output and not the captured text.
    capture.stop();
    EXPECT_EQ(capture.err(), "");
    return lines(capture.out());
  }

  testsupport::ReaderCleanup cleanup_;
  builder::TempPath path_;
};

// 44 is the event length with no blocks; the totals in the other tests start from it. No block
// line and no last-block message may appear.
TEST_F(ConsistencyTest, EventWithoutBlocksReportsSizesAndItsLength) {
  openBlocks({});
  ASSERT_EQ(getKovoEventLength(), 44);
  EXPECT_EQ(check(), join({sizeReport(), {eventLine(44, 44)}}));
}

// The event length is in bytes: 44 + 6052 = 6096.
TEST_F(ConsistencyTest, GermanFourChannelBlockIsConsistent) {
  openBlocks({germanFourChannels()});
  ASSERT_EQ(getKovoEvbLength(), 3026);
  ASSERT_EQ(getKovoEventLength(), 6096);
  EXPECT_EQ(check(), join({sizeReport(),
                           blockLines(0, 23, 6052, 4, 1000, 12, 3026, 23),
                           {kAtLastBlock, eventLine(6096, 6096)}}));
}

// The extra word raises length to 3027, so the calculated header length becomes (6054 - 6 - 6000)
// / 2 = 24 against the given 23. The given event length grows to 44 + 6054 = 6098, while the
// calculated one stays at 6096.
TEST_F(ConsistencyTest, OneWordTooLongGivesHeaderAndEventErrors) {
  Block block = germanFourChannels();
  block.adc = zeros(6002);  // one word more than the channels need
  openBlocks({block});
  ASSERT_EQ(getKovoEvbLength(), 3027);
  // The sum goes on with the block size from the header fields, 6052.
  EXPECT_EQ(check(), join({sizeReport(),
                           blockLines(0, 23, 6052, 4, 1000, 12, 3027, 24),
                           {headerError(23, 24), "", kAtLastBlock, eventLine(6096, 6098),
                            lengthError(6098, 6096), ""}}));
}

// The notice comes before the block's own lines because the type is examined first. Despite its
// last line, "exiting!", the run goes on to the event total.
TEST_F(ConsistencyTest, UnknownHardwareTypeGivesNoticeAndTheBlockIsStillChecked) {
  openBlocks({unknownBlock(5)});
  EXPECT_EQ(check(), join({sizeReport(),
                           notice(path_.path(), {unknownType(5)}),
                           blockLines(0, 23, 52, 0, 0, 12, 26, 23),
                           {kAtLastBlock, eventLine(96, 96)}}));
}

// A header mismatch alone gives no notice, but its text is kept and appears in the notice of the
// next unknown block. The totals are 44 + 6052 + 52 = 6148 calculated and 44 + 6054 + 52 = 6150
// given.
TEST_F(ConsistencyTest, NoticeHoldsAnEarlierHeaderMismatchBeforeTheUnknownType) {
  Block mismatched = germanFourChannels();
  mismatched.adc = zeros(6002);
  openBlocks({mismatched, unknownBlock(5)});
  const Lines out = check();
  EXPECT_EQ(out, join({sizeReport(),
                       blockLines(0, 23, 6052, 4, 1000, 12, 3027, 24),
                       {headerError(23, 24), ""},
                       notice(path_.path(), {headerError(23, 24), unknownType(5)}),
                       blockLines(1, 23, 52, 0, 0, 12, 26, 23),
                       {kAtLastBlock, eventLine(6148, 6150), lengthError(6150, 6148), ""}}));
}

// Unknown types append to the kept error text, whereas a header mismatch overwrites it: types 4
// and 0 add up, then the mismatch drops both, and type 6 is added to the mismatch. Four blocks
// therefore give three notices.
TEST_F(ConsistencyTest, ErrorTextGrowsWithUnknownTypesAndIsReplacedByAMismatch) {
  Block mismatched = germanFourChannels();
  mismatched.adc = zeros(6002);
  openBlocks({unknownBlock(4), unknownBlock(0), mismatched, unknownBlock(6)});
  const Lines notices = testsupport::linesWith(check(), "consistencyFailure - Consistency");
  ASSERT_EQ(notices.size(), 3u);
  // Run again at level 0: only the notices are visible, each with its text.
  const Lines visible = check(0);
  // The first notice holds type 4 alone, which also shows that the text starts empty in each run
  // and that a second run begins again at the first block.
  EXPECT_EQ(visible, join({notice(path_.path(), {unknownType(4)}),
                           notice(path_.path(), {unknownType(4), unknownType(0)}),
                           notice(path_.path(), {headerError(23, 24), unknownType(6)})}));
}

// The mismatch lines belong to level 1. Only the notice for unknown hardware is visible at level
// 0, and this event has no such block.
TEST_F(ConsistencyTest, AtLevelZeroLengthMismatchesShowNothing) {
  Block mismatched = germanFourChannels();
  mismatched.adc = zeros(6002);
  openBlocks({mismatched});
  EXPECT_EQ(check(0), Lines{});
}

struct KindCase {
  const char* name;
  Block block;
  int adcBytes;  // channels x tracelength x resolution / 8, worked by hand
  // False means that the check must write a notice before the block's lines.
  bool known;
};

// adcBytes is taken as given and not derived from mask, trace length and resolution, so a test can
// claim ADC data that the file does not hold.
Block kind(uint8_t type, uint8_t version, size_t infoWords, uint16_t mask, uint16_t tracelength,
           uint16_t resolution, size_t adcBytes) {
  Block block;
  block.hwType = type;
  block.hwVersion = version;
  block.lsid = 7;
  block.info = std::vector<uint16_t>(infoWords, 0x1111);
  block.channel_mask = mask;
  block.tracelength = tracelength;
  block.ADC_resolution = resolution;
  block.adc = zeros(adcBytes);
  return block;
}

// Works on a copy. It serves blocks without a version word, whose header length is set by hand;
// the others leave it to the builder.
Block withHeaderLength(Block block, uint16_t headerLength) {
  block.headerLength = headerLength;
  return block;
}

// The byte counts follow from the bits set in the mask: 0x5 has two channels, so 2 x 8 x 12 / 8 =
// 24, and the French block gives 2 x 5 x 16 / 8 = 20. Unknown types appear with and without ADC
// data, because their sizes must be checked as well.
std::vector<KindCase> kindCases() {
  return {
      {"German old, no version word", withHeaderLength(kind(3, 0, 12, 0x5, 8, 12, 24), 23), 24,
       true},
      {"German with version word", kind(3, 2, 12, 0xF, 8, 12, 48), 48, true},
      {"German version 31", kind(3, 31, 14, 0x1, 4, 12, 6), 6, true},
      {"Dutch old, no version word", withHeaderLength(kind(1, 2, 19, 0x1, 4, 12, 6), 30), 6, true},
      {"Dutch with version word", kind(1, 3, 19, 0x3, 4, 12, 12), 12, true},
      {"French", kind(2, 1, 2, 0x3, 5, 16, 20), 20, true},
      {"dummy hardware", kind(7, 0, 0, 0, 0, 12, 0), 0, true},
      {"unknown type 0", kind(0, 0, 12, 0, 0, 12, 0), 0, false},
      {"unknown type 4 with data", kind(4, 5, 12, 0x1, 4, 8, 4), 4, false},
      {"unknown type 6", kind(6, 31, 12, 0, 0, 12, 0), 0, false},
  };
}

TEST_F(ConsistencyTest, WellFormedBlocksOfEveryKindAgree) {
  for (const KindCase& c : kindCases()) {
    SCOPED_TRACE(c.name);
    openBlocks({c.block});
    const int hl = c.block.effectiveHeaderLength();
    const int length = c.block.effectiveLength();
    // The low four bits of the mask each stand for one channel.
    const int channels = __builtin_popcount(c.block.channel_mask & 0xF);
    const int blockSize = 2 * hl + 6 + c.adcBytes;
    // Ties the hand-worked size to what the builder wrote, so a wrong builder is not mistaken for
    // a wrong check. The old Dutch block gives 2 x 30 + 6 + 6 = 72 bytes, or 36 words.
    ASSERT_EQ(2 * length, blockSize) << "the builder wrote a block of another size";
    const Lines expectedNotice =
        c.known ? Lines{} : notice(path_.path(), {unknownType(c.block.hwType)});
    EXPECT_EQ(check(), join({sizeReport(),
                             expectedNotice,
                             blockLines(0, hl, blockSize, channels, c.block.tracelength,
                                        c.block.ADC_resolution, length, hl),
                             {kAtLastBlock, eventLine(44 + blockSize, 44 + blockSize)}}));
    // The next round writes and opens the same path again, so this file is closed first.
    closeKovoEventFile();
  }
}

TEST_F(ConsistencyTest, BlocksOfAllKindsAddUpAndTheLastStaysSelected) {
  std::vector<Block> blocks;
  int total = 44;
  for (const KindCase& c : kindCases()) {
    // Unknown types would write notices, and the test expects no line with ERROR.
    if (!c.known) continue;
    blocks.push_back(c.block);
    total += 2 * c.block.effectiveLength();
  }
  openBlocks(blocks);
  const Lines out = check();
  EXPECT_EQ(testsupport::linesWith(out, "ERROR"), Lines{});
  EXPECT_EQ(testsupport::linesWith(out, "has length: ").size(), blocks.size());
  EXPECT_EQ(out.back(), eventLine(total, total));
  // Asking for a block after the last one returns NULL but leaves the selection where it was.
  // Callers that go on reading after the check find the last block selected, not the first.
  EXPECT_EQ(actEventbodyP, evbodyp[blocks.size() - 1]);
  EXPECT_FALSE(firstEventbody);
}

TEST_F(ConsistencyTest, SpecialGermanBlockIsReportedFromItsHeaderFields) {
  // 16 words, header_length 12 from the builder: the lengths claim 13 words
  // of header and 2 bytes more than the block sum.
  openBlocks({builder::specialGermanBlock()});
  // The first 2 x 12 + 6 = 30 bytes are all the header fields account for, but 16 words are 32
  // bytes. Hence (32 - 6) / 2 = 13 and event lengths of 74 and 76.
  ASSERT_EQ(getKovoEvbHeaderLength(), 12);
  EXPECT_EQ(
      check(),
      join({sizeReport(),
            blockLines(0, 12, 30, 0, 0, 12, 16, 13),
            {headerError(12, 13), "", kAtLastBlock, eventLine(74, 76), lengthError(76, 74), ""}}));
}

// Integer division in C++ rounds toward zero, so -1 / 2 would give 0 and -3 / 2 would give -1. The
// check must give -1 and -2 instead. With 3000 claimed bytes, 46 - 3000 = -2954 halves exactly to
// -1477.
TEST_F(ConsistencyTest, ExpectedHeaderLengthRoundsDownWhenNegative) {
  struct Case {
    const char* name;
    uint16_t mask;
    uint16_t tracelength;
    uint16_t resolution;
    // ADC bytes claimed by the header fields, such as 1 x 45 x 8 / 8 = 45.
    long long adc;
    long long expected;
  };
  // Length 26: 2 x 26 - 6 = 46 bytes before the claimed ADC data.
  const Case cases[] = {
      {"odd positive difference", 0x1, 45, 8, 45, 0},
      {"difference -1", 0x1, 47, 8, 47, -1},
      {"difference -3", 0x1, 49, 8, 49, -2},
      {"even negative difference", 0x3, 1000, 12, 3000, -1477},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No ADC data is written, so the length stays at 26 words while the fields claim more. The
    // given event length is 44 + 52 = 96 in every case.
    Block block = withHeaderLength(kind(3, 0, 12, c.mask, c.tracelength, c.resolution, 0), 23);
    openBlocks({block});
    ASSERT_EQ(getKovoEvbLength(), 26);
    const int channels = __builtin_popcount(c.mask);
    EXPECT_EQ(
        check(),
        join({sizeReport(),
              blockLines(0, 23, 52 + c.adc, channels, c.tracelength, c.resolution, 26, c.expected),
              {headerError(23, c.expected), "", kAtLastBlock, eventLine(96 + c.adc, 96),
               lengthError(96, 96 + c.adc), ""}}));
    closeKovoEventFile();
  }
}

TEST_F(ConsistencyTest, EventLengthBeyondItsBlocksIsReported) {
  Event event;
  event.blocks = {germanFourChannels()};
  // Replaces the length the builder would work out, 6096, so the block itself agrees and only the
  // event total is reported.
  event.length = 6100;
  open({event});
  EXPECT_EQ(check(), join({sizeReport(),
                           blockLines(0, 23, 6052, 4, 1000, 12, 3026, 23),
                           {kAtLastBlock, eventLine(6096, 6100), lengthError(6100, 6096), ""}}));
}

TEST_F(ConsistencyTest, LargeFieldsAreSummedWithoutOverflow) {
  // 4 x 65535 x 65535 exceeds 32 bits; the ADC size itself, 2147418112, fits.
  Block block = withHeaderLength(kind(3, 0, 12, 0xF, 65535, 65535, 0), 23);
  openBlocks({block, block});
  // The LL suffix makes the whole product 64 bits wide. It is 17179344900, and the division by 8
  // drops a remainder of 4.
  const long long adc = 4LL * 65535 * 65535 / 8;
  ASSERT_EQ(adc, 2147418112LL);
  const long long expected = (52 - 6 - adc) / 2;  // even difference: exact
  // Each block alone fits in a signed 32-bit number, but the event sum, 44 + 2 x 2147418164 =
  // 4294836372, does not. The given length is only 44 + 2 x 52 = 148, since no ADC data was
  // written.
  EXPECT_EQ(check(),
            join({sizeReport(),
                  blockLines(0, 23, 52 + adc, 4, 65535, 65535, 26, expected),
                  {headerError(23, expected), ""},
                  blockLines(1, 23, 52 + adc, 4, 65535, 65535, 26, expected),
                  {headerError(23, expected), "", kAtLastBlock, eventLine(44 + 2 * (52 + adc), 148),
                   lengthError(148, 44 + 2 * (52 + adc)), ""}}));
}

TEST_F(ConsistencyTest, NumbersAreDecimalWhateverTheStreamWasLeftIn) {
  openBlocks({germanFourChannels()});
  testsupport::LogLevelScope scope(1);
  // std::hex stays set on a stream until it is changed. If the check relied on the state it finds,
  // 6052 would come out as 17a4.
  llout1 << std::hex;
  CapturedOutput capture;
  checkConsistency();
  EXPECT_EQ(lines(capture.out()), join({sizeReport(),
                                        blockLines(0, 23, 6052, 4, 1000, 12, 3026, 23),
                                        {kAtLastBlock, eventLine(6096, 6096)}}));
}

// Two calls in a row show that the function returns. The text is written as it is, so "bare",
// which has no newline at its end, is not followed by an empty line.
TEST_F(ConsistencyTest, FailureNoticeNamesTheFileAndReturns) {
  openBlocks({});
  testsupport::LogLevelScope scope(0);
  CapturedOutput capture;
  consistencyFailure("first\nsecond\n");
  consistencyFailure("bare");
  capture.stop();
  EXPECT_EQ(lines(capture.out()),
            join({notice(path_.path(), {"first", "second"}),
                  {"consistencyFailure - Consistency failure in data file " + path_.path() + " : ",
                   "bare", "consistencyFailure - exiting!"}}));
  EXPECT_EQ(capture.err(), "");
}

TEST_F(ConsistencyTest, EventWhoseBlocksCouldNotBeReadIsReportedAndReturns) {
  Event event;
  event.blocks = {germanFourChannels()};
  EventFile file;
  file.add(event);
  // The event header and the block's first 52 bytes fit before the cut, so the event length can be
  // read but the block data is incomplete.
  file.writeTo(path_.path(), 40 + 44 + 100);  // cut inside the ADC data
  {
    CapturedOutput quiet;
    // Opening succeeds even though the event data could not be read; actEventDataRead tells the
    // two apart.
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  }
  ASSERT_FALSE(actEventDataRead);
  testsupport::LogLevelScope scope(1);
  CapturedOutput capture;
  checkConsistency();
  capture.stop();
  const Lines out = lines(capture.out());
  // No block could be selected: the getters give their failure values.
  EXPECT_EQ(testsupport::linesWith(out, "has length: "),
            (Lines{"checkConsistency ls eventbody + add. info of station at index 0 has length: "
                   "6, header_length: 0, offsetof(...header_length): 6"}));
  // With a header length of 0 the block counts as 2 x 0 + 6 = 6 bytes, so the sum is 44 + 6 = 50.
  // The given 6096 still comes from the event header.
  EXPECT_EQ(testsupport::linesWith(out, "given event length"), (Lines{eventLine(50, 6096)}));
  EXPECT_EQ(testsupport::linesWith(out, "given length :"), (Lines{lengthError(6096, 50)}));
  EXPECT_EQ(actEventbodyP, nullptr);
}

TEST(ConsistencySwitch, WritesItsLineAtLevelZero) {
  testsupport::LogLevelScope scope(0);
  CapturedOutput capture;
  switchConsistencyCheck(true);
  switchConsistencyCheck(false);
  EXPECT_EQ(lines(capture.out()),
            (Lines{"switchConsistencyCheck - switched consistency check on",
                   "switchConsistencyCheck - switched consistency check off"}));
  EXPECT_EQ(capture.err(), "");
}

TEST(ConsistencySwitch, ChangesNothingInReading) {
  testsupport::ReaderCleanup cleanup;
  builder::TempPath path;
  // The first event holds both a mismatch and an unknown type, so a check run while reading would
  // leave lines in the output.
  Block mismatched = germanFourChannels();
  mismatched.adc = zeros(6002);
  Event first;
  first.blocks = {mismatched, unknownBlock(5)};
  Event second;
  second.blocks = {germanFourChannels()};
  EventFile().add(first).add(second).writeTo(path.path());

  auto readAll = [&path](bool on) {
    {
      // The switch writes a line that differs between on and off, so it is captured apart and kept
      // out of the comparison.
      CapturedOutput quiet;
      switchConsistencyCheck(on);
    }
    testsupport::LogLevelScope scope(3);
    CapturedOutput capture;
    EXPECT_TRUE(openKovoEventFile(path.c_str()));
    // Opening has already read the first event; this loop reads the rest until the end is reported
    // as nullptr.
    while (getNextKovoEvent() != nullptr) {
    }
    closeKovoEventFile();
    capture.stop();
    return capture.out() + capture.err();
  };
  const std::string off = readAll(false);
  const std::string on = readAll(true);
  EXPECT_EQ(on, off);
  EXPECT_EQ(on.find("checkConsistency"), std::string::npos);
  EXPECT_EQ(on.find("consistencyFailure"), std::string::npos);
  // Shows that the capture really holds reading output, since two empty texts would also be equal.
  EXPECT_NE(on.find("read first event"), std::string::npos);
  // The switch outlives this test, so it is turned off again for those that follow.
  switchConsistencyCheck(false);
}

}  // namespace
}  // namespace test_consistency
