// Reading the station blocks of an event into the common in-memory layout:
// the version-word decision per hardware type, the special German block, the
// info and ADC sizes, events without stations or with too many, lengths that
// do not fit, files cut inside a block, and read errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/alloc_faults.h"
#include "testing/support/capture.h"
#include "testing/support/io_faults.h"
#include "testing/support/opened_file.h"
#include "testing/support/reader_scope.h"

namespace test_station_reading {
namespace {

using builder::Block;
using builder::Event;
using builder::EventFile;
using testsupport::AutoReadScope;
using testsupport::CapturedOutput;
using testsupport::IoFaults;
using testsupport::lines;
using testsupport::linesWith;
using testsupport::LogLevelScope;
using Lines = std::vector<std::string>;

// These messages are compared with captured standard error character by character, so the trailing
// space belongs to the text. The end-of-file message stands for data running out in whatever part
// of a block; the two below it stand for a stream error and differ by the part being read.
const char* const kEndOfFile = "quarvel - readKovoEventData() - reached end of file ";
const char* const kInfoError = "quarvel - readKovoEventData() - error reading info from file ";
const char* const kDataError =
    "quarvel - readKovoEventData() - error reading station data from file ";
// Joined to the end of a refusal message. It is a plain pointer, so the tests wrap it in
// std::string before adding it to a literal; two char pointers cannot be added.
const char* const kAbort = ". Returning false = abort reading data!!!";

// A block of `hwType` with `infoWords` info words and `adcBytes` of ADC data
// on one channel; the version word is written when the type calls for it.
Block makeBlock(uint8_t hwType, uint8_t lsid, size_t infoWords, size_t adcBytes) {
  // Typical result: 12 info words and 8 ADC bytes for a German block give 14 fixed words, 1
  // version word, 12 info words and 4 ADC words, 31 in total.
  Block block;
  block.hwType = hwType;
  block.lsid = lsid;
  // A value other than 0, because the reader stores 0 for a block without a version word. The
  // tests tell the two cases apart by 7 against 0.
  block.version = 7;
  // Info words count up from 0x100, so a word that lands one place off is recognised by its value.
  for (size_t i = 0; i < infoWords; ++i) block.info.push_back(static_cast<uint16_t>(0x100 + i));
  // A zero mask tells the reader that the block has no ADC data, so it has to agree with
  // `adcBytes` here.
  block.channel_mask = adcBytes > 0 ? 1 : 0;
  block.ADC_resolution = 16;
  // The trace length counts 16-bit samples, so 8 bytes give 4. Callers pass an even `adcBytes`; an
  // odd one would be rounded down here while the odd byte still went into the data.
  block.tracelength = static_cast<uint16_t>(adcBytes / 2);
  // Bytes count up from 0xA0, apart from the info values, so the first ADC word in memory reads
  // 0xA1A0. After 96 bytes the value wraps to 0.
  for (size_t i = 0; i < adcBytes; ++i) block.adc.push_back(static_cast<uint8_t>(0xA0 + i));
  return block;
}

// Sets the blocks and leaves the event's other fields as the builder has them. Tests that need a
// wrong length, station count or event number overwrite that field afterwards.
Event eventWith(std::vector<Block> blocks) {
  Event event;
  event.blocks = std::move(blocks);
  return event;
}

// The distance is counted in 16-bit words, the unit of a block's `length`. Both pointers must
// point into the same `evbody` buffer, since pointer subtraction is undefined otherwise.
long wordsBetween(const EVENTBODY* from, const EVENTBODY* to) {
  return reinterpret_cast<const UINT16*>(to) - reinterpret_cast<const UINT16*>(from);
}

// Index 0 is the block's `length`. The fixed fields take words 0 to 13, the version is word 14,
// and info followed by ADC data starts at word 15. The version slot exists in memory even when the
// file has no version word, so 15 holds for old and new blocks alike.
UINT16 wordAt(const EVENTBODY* block, long index) {
  return reinterpret_cast<const UINT16*>(block)[index];
}

// The reader keeps its results in globals such as `evbody`, `evbodyp`, `actEventbodyP` and
// `eventFile`, so the tests look at those after a call. The order is fixed: openAtBlocks() leaves
// the stream at the first block with the event header already read, and only then can the station
// data be read.
class StationReading : public ::testing::Test {
 protected:
  // Writes the events (the file optionally cut), opens it without autoRead
  // and reads the first event header, so that the test reads the blocks.
  void openAtBlocks(const std::vector<Event>& events, std::optional<size_t> cutAt = std::nullopt) {
    // The file is rewritten on each call, so a test can loop over cases with one path.
    testsupport::writeEvents(path_, events, cutAt);
    // With autoRead on, opening could already consume the event. The scope ends with this function
    // and covers just the opening and the header.
    AutoReadScope manual(false);
    // Keeps the lines of opening and header reading out of the capture that a test starts
    // afterwards.
    CapturedOutput quiet;
    // The ASSERT macros need a function returning void, which is why this helper reports failure
    // through gtest and not through a return value.
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
    // The first event starts at byte 40. Its header takes 44 bytes, so after the next call the
    // stream stands at byte 84, on the first block.
    ASSERT_EQ(fseekfunc(eventFile, 40, SEEK_SET), 0);
    ASSERT_TRUE(readKovoEventHeader());
  }
  // Reads the blocks with output captured; true when they were read.
  bool readQuietly() {
    CapturedOutput quiet;
    return readKovoEventData();
  }

  // Members are destroyed in reverse order, so `cleanup_` goes first, while `path_` still exists.
  // Keep this order when adding members.
  builder::TempPath path_;
  testsupport::ReaderCleanup cleanup_;
};

// Compares the complete output at level 3, line by line and in order, and then the fields in
// memory. A trace line added to, removed from or moved in the reader has to be changed in
// `expected` as well.
TEST_F(StationReading, ReadsABlockAndReportsEachStep) {
  // The fields below get distinct values, so two fields swapped while reading show up.
  Block block = makeBlock(builder::kGerman, 5, 12, 8);
  block.hwVersion = 2;
  block.event_nr = 6;
  block.gpsSeconds = 1000;
  block.gpsNanoseconds = 2000;
  block.trigger_flag = 3;
  block.trigger_pos = 4;
  block.sampling_freq = 5;
  block.version = 9;
  ASSERT_EQ(block.effectiveLength(), 31);
  // The header length counts from the `header_length` field itself to the end of the info words.
  // That field is word 3 and the info ends after word 27, hence 24.
  ASSERT_EQ(block.effectiveHeaderLength(), 24);
  openAtBlocks({eventWith({block})});

  // Set after openAtBlocks(), so the higher level applies to the station data alone.
  LogLevelScope level(3);
  CapturedOutput capture;
  ASSERT_TRUE(readKovoEventData());
  const std::string step = "quarvel - readKovoEventData() - ";
  // Size 212 is twice the event's length: 44 header bytes plus 62 block bytes make 106. The
  // freeEvbody() line comes before the allocation because the previous buffer is released first.
  // The info size follows from 48 + 6 - 30 = 24 bytes, that is header bytes plus the offset of
  // `header_length` minus the offset of `info_ADCbuffer`.
  Lines expected = {
      step + "There are data of 1 local stations in event number 1 of size 212 (bytes) : ",
      "quarvel - freeEvbody() ",
      step + "allocated 212 bytes for the eventbodies in this event",
      step +
          "Reading event body of ls at index 0 of size (offsetof(EVENTBODY, info_ADCbuffer)) 30 : ",
      step + "Read event body element by element into struct ...",
      "station has length :31",
      "event_nr :6",
      "LS_id :4869",
      "header_length :24",
      "GPSseconds :1000",
      "GPSnanoseconds :2000",
      "trigger_flag :3",
      "trigger_pos :4",
      "sampling_freq :5",
      "channel_mask :1",
      "ADC_resolution :16",
      "tracelength :4",
      "quarvel - readKovoEventData() : USE_EVENTBODY_VERSION is set!",
      "quarvel - readKovoEventData() : Hardwaretype is 3 (german) and eventbody header length = "
      "24, assuming version field in eventbody",
      "version :9",
      step + "read 13 elements from file after EVENTBODY",
      step + "evbody->length : 31 evbody->header_length : 24 LSID/HWTYPE/HWVERSION : 5/3/2",
      step + "evbody has a version field",
      "evbHeadLength * sizeof(UINT16)      = 48",
      "offsetof(EVENTBODY, header_length)  = 6",
      "offsetof(EVENTBODY, info_ADCbuffer) = 30",
      step + "calculated infoSize 24 bytes = 12 shorts with additional info before ADC buffer",
      step + "Reading infoSize 24 bytes",
      step + "Dumping 12 shorts in info : "};
  // The index is padded to two places, so the first ten lines have an extra space inside the
  // brackets.
  for (int j = 0; j < 12; ++j) {
    char line[64];
    std::snprintf(line, sizeof(line), "\tinfo_ADCbuffer[%2d] info (hex) :\t\t: 0x%x", j, 0x100 + j);
    expected.push_back(line);
  }
  // Back in decimal after the hexadecimal info words: 15 elements, not f.
  for (const std::string& line :
       {step + "Reading ADC values of LS 5 of size 8 (bytes), evbody->length = 31 (shorts) and "
               "header length 24 (shorts)",
        step + "Reading 4 shorts of ADC values",
        step + "read 15 elements from file after reading adc data",
        std::string("quarvel - 40 UINT16 values before and after this address:")}) {
    expected.push_back(line);
  }
  EXPECT_EQ(lines(capture.out()), expected);
  EXPECT_EQ(capture.err(), "");

  EXPECT_TRUE(actEventDataRead);
  EXPECT_TRUE(actEventbodyHasVersion);
  ASSERT_NE(evbody, nullptr);
  // `evbody` is the raw buffer of 16-bit words; the entries of `evbodyp` are views into it, with a
  // null entry after the last block.
  EXPECT_EQ(evbodyp[0], reinterpret_cast<EVENTBODY*>(evbody));
  EXPECT_EQ(evbodyp[1], nullptr);
  EXPECT_EQ(actEventbodyP, evbodyp[0]);
  EXPECT_EQ(actEventbodyIndex, 0);
  EXPECT_TRUE(firstEventbody);
  const EVENTBODY* read = evbodyp[0];
  EXPECT_EQ(read->length, 31);
  EXPECT_EQ(read->event_nr, 6);
  // 4869 is 0x1305: the station number 5 in the low byte, and above it 19, which is hardware
  // version 2 times 8 plus hardware type 3.
  EXPECT_EQ(read->LS_id, 4869);
  EXPECT_EQ(read->header_length, 24);
  EXPECT_EQ(read->GPSseconds, 1000u);
  EXPECT_EQ(read->GPSnanoseconds, 2000u);
  EXPECT_EQ(read->trigger_flag, 3);
  EXPECT_EQ(read->trigger_pos, 4);
  EXPECT_EQ(read->sampling_freq, 5);
  EXPECT_EQ(read->channel_mask, 1);
  EXPECT_EQ(read->ADC_resolution, 16);
  EXPECT_EQ(read->tracelength, 4);
  EXPECT_EQ(read->version, 9);
  for (long j = 0; j < 12; ++j) EXPECT_EQ(wordAt(read, 15 + j), 0x100 + j);
  // The bytes 0xA0 and 0xA1 form one little-endian word. The ADC data starts at word 15 + 12 = 27
  // and its fourth and last word is 30.
  EXPECT_EQ(wordAt(read, 27), 0xA1A0);
  EXPECT_EQ(wordAt(read, 30), 0xA7A6);
  // File header, event header and the 31 words of the block: the stream stops exactly behind the
  // block.
  EXPECT_EQ(std::ftell(eventFile), 40 + 44 + 62);
}

// Lengths and sizes are progress lines on llout1; everything else of a
// well-formed block is a trace on llout2 or detail on llout3.
TEST_F(StationReading, ProgressLinesOfABlock) {
  const Event event = eventWith({makeBlock(builder::kGerman, 5, 12, 8)});
  const struct {
    int level;
    Lines out;
  } cases[] = {
      {0, {}},
      {1,
       {"station has length :31", "header_length :24", "evbHeadLength * sizeof(UINT16)      = 48",
        "offsetof(EVENTBODY, header_length)  = 6", "offsetof(EVENTBODY, info_ADCbuffer) = 30",
        "quarvel - readKovoEventData() - calculated infoSize 24 bytes = 12 shorts with additional "
        "info before ADC buffer",
        "quarvel - readKovoEventData() - Reading infoSize 24 bytes"}},
  };
  // Reading moves the stream on, so each level gets a newly opened file. The level is raised after
  // that, which keeps the lines of opening out of the comparison.
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    openAtBlocks({event});
    LogLevelScope level(c.level);
    CapturedOutput capture;
    ASSERT_TRUE(readKovoEventData());
    EXPECT_EQ(lines(capture.out()), c.out);
    EXPECT_EQ(capture.err(), "");
  }
}

// Each block is followed by a marker block; the marker is found where the
// first block's bytes end in the file and its words end in memory.
TEST_F(StationReading, VersionWordDecisionPerHardwareType) {
  // The two known types that can lack a version word are told apart by header length: 23 against
  // 24 for German, 30 against 31 for Dutch. The one word of difference is the version itself.
  const std::string german = "quarvel - readKovoEventData() : Hardwaretype is 3 (german) and ";
  const std::string dutch = "quarvel - readKovoEventData() : Hardwaretype is 1 (dutch) and ";
  const std::string noIdea =
      ", no idea about version field in eventbody!?!?!? Maybe old data => assuming none, set "
      "version = 0";
  const std::string unknown =
      " (unknown) and eventbody header length = 11, no idea about type or version field in "
      "eventbody!?!?!? What data are these???";
  const struct {
    const char* name;
    uint8_t hwType;
    size_t infoWords;
    std::optional<bool> writeVersion;  // forces the builder past its rule
    int headerLength;
    bool hasVersion;
    std::string err;           // also on llout1 or llout0
    std::string shownOnLevel;  // the stream the same line goes to
  } cases[] = {
      {"German 23", builder::kGerman, 12, false, 23, false,
       german + "eventbody header length = 23" + noIdea, "1"},
      {"German 24", builder::kGerman, 12, std::nullopt, 24, true, "", ""},
      {"Dutch 30", builder::kDutch, 19, false, 30, false,
       dutch + "eventbody header length = 30" + noIdea, "1"},
      {"Dutch 31", builder::kDutch, 19, std::nullopt, 31, true, "", ""},
      {"French small header", builder::kFrench, 0, std::nullopt, 12, true, "", ""},
      {"dummy hardware", builder::kOspa, 2, std::nullopt, 14, true, "", ""},
      {"type 0", 0, 0, std::nullopt, 11, false,
       "quarvel - readKovoEventData() : Hardwaretype is 0" + unknown, "0"},
      {"type 4", 4, 0, std::nullopt, 11, false,
       "quarvel - readKovoEventData() : Hardwaretype is 4" + unknown, "0"},
      {"type 5", 5, 0, std::nullopt, 11, false,
       "quarvel - readKovoEventData() : Hardwaretype is 5" + unknown, "0"},
      {"type 6", 6, 0, std::nullopt, 11, false,
       "quarvel - readKovoEventData() : Hardwaretype is 6" + unknown, "0"},
  };
  // A wrong decision shifts what follows by one word: an unread version word would turn up as the
  // first info word, and a version read by mistake would swallow it. The checks on words 15 onward
  // and on the marker catch both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Block block = makeBlock(c.hwType, 1, c.infoWords, 4);
    // An empty value leaves the builder's own rule in force; `false` produces the old layout
    // without the word.
    block.writeVersion = c.writeVersion;
    ASSERT_EQ(block.effectiveHeaderLength(), c.headerLength);
    Block marker = makeBlock(builder::kGerman, 99, 12, 2);
    openAtBlocks({eventWith({block, marker})});
    {
      // Reading at the lowest level that should show the line proves it is not hidden behind a
      // higher one. Rows without a message use level 1.
      LogLevelScope level(c.shownOnLevel == "0" ? 0 : 1);
      CapturedOutput capture;
      ASSERT_TRUE(readKovoEventData());
      EXPECT_EQ(capture.err(), c.err.empty() ? "" : c.err + "\n");
      if (!c.err.empty()) EXPECT_EQ(linesWith(lines(capture.out()), c.err).size(), 1u);
    }
    const EVENTBODY* first = evbodyp[0];
    // Blocks without the word get 0 stored in the slot; the others keep the 7 from makeBlock().
    EXPECT_EQ(first->version, c.hasVersion ? 7 : 0);
    EXPECT_EQ(first->header_length, c.headerLength);
    for (size_t j = 0; j < c.infoWords; ++j) EXPECT_EQ(wordAt(first, 15 + j), 0x100 + j);
    EXPECT_EQ(wordAt(first, 15 + c.infoWords), 0xA1A0);
    EXPECT_EQ(wordAt(first, 16 + c.infoWords), 0xA3A2);
    ASSERT_NE(evbodyp[1], nullptr);
    // The space in memory includes the version slot in either case. For the old German block the
    // file holds 14 + 12 + 2 = 28 words, while memory takes 15 + 12 + 2 = 29.
    EXPECT_EQ(wordsBetween(first, evbodyp[1]), static_cast<long>(15 + c.infoWords + 2));
    EXPECT_EQ(lsIdStation(evbodyp[1]->LS_id), 99);
    EXPECT_EQ(evbodyp[1]->version, 7);
    EXPECT_EQ(wordAt(evbodyp[1], 27), 0xA1A0);
    EXPECT_TRUE(actEventbodyHasVersion);  // the marker was read last
    EXPECT_EQ(std::ftell(eventFile), 40 + eventWith({block, marker}).effectiveLength());
  }
}

// `actEventbodyHasVersion` is a single global that is overwritten block by block, so after an
// event it says nothing about the earlier blocks. Both orders are tried so that a flag which
// merely sticks at one value fails.
TEST_F(StationReading, VersionFlagDescribesTheBlockReadLast) {
  const Block french = makeBlock(builder::kFrench, 1, 4, 4);
  Block oldGerman = makeBlock(builder::kGerman, 2, 12, 4);
  oldGerman.writeVersion = false;
  const struct {
    const char* name;
    std::vector<Block> blocks;
    bool lastHasVersion;
  } cases[] = {{"French then old German", {french, oldGerman}, false},
               {"old German then French", {oldGerman, french}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openAtBlocks({eventWith(c.blocks)});
    ASSERT_TRUE(readQuietly());
    EXPECT_EQ(actEventbodyHasVersion, c.lastHasVersion);
    for (int i = 0; i < 2; ++i) {
      const Block& block = c.blocks[i];
      const EVENTBODY* read = evbodyp[i];
      EXPECT_EQ(lsIdStation(read->LS_id), block.lsid);
      EXPECT_EQ(read->version, block.hasVersionWord() ? 7 : 0);
      // Info starts at the same index for the block with and the block without a version word,
      // which is the point of the common layout.
      EXPECT_EQ(wordAt(read, 15), 0x100);
      EXPECT_EQ(wordAt(read, 15 + block.info.size()), 0xA1A0);
    }
    EXPECT_EQ(wordsBetween(evbodyp[0], evbodyp[1]),
              static_cast<long>(15 + c.blocks[0].info.size() + 2));
  }
}

TEST_F(StationReading, SpecialGermanBlockIsSixteenWordsWithoutData) {
  // The arguments are the version and the dummy word; 0xBEEF appears in the message as decimal
  // 48879. The block has 14 fixed words, the version and the dummy, which makes 16.
  const Block special = builder::specialGermanBlock(5, 0xBEEF);
  const Block marker = makeBlock(builder::kGerman, 99, 12, 2);
  openAtBlocks({eventWith({special, marker})});
  const std::string lead =
      "quarvel - readKovoEventData - German station 22 of HARDWAREVERSION = 1 (running probably "
      "test software) sent EVENTBODY-length = 16 UINT16";
  // Two lines are expected on standard error, and the same two again on standard output, where the
  // shared start `lead` finds both.
  const Lines specialLines = {lead + ", with empty info_ADCbuffer but has a version: 5",
                              lead + " => bug workaround: read dummy UINT16: 48879"};
  LogLevelScope level(1);
  CapturedOutput capture;
  ASSERT_TRUE(readKovoEventData());
  EXPECT_EQ(lines(capture.err()), specialLines);
  const Lines out = lines(capture.out());
  EXPECT_EQ(linesWith(out, lead).size(), 2u);
  EXPECT_EQ(linesWith(out, "calculated infoSize").size(), 1u);  // the marker's only
  const EVENTBODY* read = evbodyp[0];
  EXPECT_EQ(read->length, 16);
  EXPECT_EQ(read->version, 5);
  EXPECT_EQ(wordAt(read, 15), 0);  // the dummy word is not kept
  // The block still takes 16 words in memory although its last word is not kept. The marker behind
  // it shows that the dummy was consumed from the file as well.
  EXPECT_EQ(wordsBetween(read, evbodyp[1]), 16);
  EXPECT_EQ(lsIdStation(evbodyp[1]->LS_id), 99);
  EXPECT_EQ(wordAt(evbodyp[1], 27), 0xA1A0);
  EXPECT_EQ(std::ftell(eventFile), 40 + 44 + 32 + 2 * marker.effectiveLength());
}

TEST_F(StationReading, BlockWithoutChannelsReadsNoAdcData) {
  Block empty = makeBlock(builder::kGerman, 1, 12, 0);
  // The length becomes 27 + 10 = 37 words while the file holds 27. If the reader took the ADC size
  // from the length, it would read 10 words of the marker as data.
  empty.length = static_cast<uint16_t>(empty.effectiveLength() + 10);  // whatever length says
  const Block marker = makeBlock(builder::kGerman, 99, 12, 2);
  openAtBlocks({eventWith({empty, marker})});
  LogLevelScope level(2);
  CapturedOutput capture;
  ASSERT_TRUE(readKovoEventData());
  const Lines out = lines(capture.out());
  EXPECT_EQ(linesWith(out,
                      "quarvel - readKovoEventData() - channel mask == 0, => no data, set "
                      "adcSize = 0")
                .size(),
            1u);
  EXPECT_EQ(linesWith(out, "Reading ADC values of LS 1 ").size(), 0u);
  // The ten extra words of the length take no room in memory either: 15 words up to the info and
  // 12 info words.
  EXPECT_EQ(wordsBetween(evbodyp[0], evbodyp[1]), 15 + 12);
  EXPECT_EQ(lsIdStation(evbodyp[1]->LS_id), 99);
  EXPECT_EQ(capture.err(), "");
}

// A block without info and ADC words takes its length in memory; the words
// the file did not fill read 0.
TEST_F(StationReading, BlockThatFillsLessThanItsLengthHasDefinedWords) {
  // Leave words behind in the allocator that a fresh buffer could show.
  openAtBlocks({eventWith({makeBlock(builder::kGerman, 1, 40, 40)})});
  ASSERT_TRUE(readQuietly());
  Block sparse = makeBlock(builder::kGerman, 1, 0, 0);
  sparse.writeVersion = false;
  // The file holds 14 words for this block, yet its length says 40, and 40 is the room it gets in
  // memory.
  sparse.length = 40;
  const Block marker = makeBlock(builder::kGerman, 99, 12, 2);
  Event event = eventWith({sparse, marker});
  event.length = 44 + 2 * (40 + 40);  // as large as the buffer it needs
  openAtBlocks({event});
  ASSERT_TRUE(readQuietly());
  EXPECT_EQ(wordsBetween(evbodyp[0], evbodyp[1]), 40);
  const UINT16* words = reinterpret_cast<const UINT16*>(evbodyp[0]);
  // Word 14 is the version slot and words 15 to 39 are the unfilled rest, 26 words in total.
  EXPECT_EQ(std::vector<UINT16>(words + 14, words + 40), std::vector<UINT16>(26, 0));
  EXPECT_EQ(lsIdStation(evbodyp[1]->LS_id), 99);
}

// A count of zero or below is a successful read with no blocks. The buffer is still allocated, 2 *
// 44 = 88 bytes for the bare event header, so callers must look at `actEventbodyP` or `evbodyp[0]`
// and not at `evbody` to learn whether there is a station.
TEST_F(StationReading, EventWithoutStations) {
  for (int lsCount : {0, -3}) {
    SCOPED_TRACE("ls_count " + std::to_string(lsCount));
    Event event = eventWith({});
    event.lsCount = lsCount;
    openAtBlocks({event});
    LogLevelScope level(2);
    CapturedOutput capture;
    ASSERT_TRUE(readKovoEventData());
    EXPECT_EQ(linesWith(lines(capture.out()),
                        "quarvel - readKovoEventData() - allocated 88 bytes for the eventbodies in "
                        "this event")
                  .size(),
              1u);
    EXPECT_EQ(capture.err(), "");
    EXPECT_TRUE(actEventDataRead);
    EXPECT_NE(evbody, nullptr);
    EXPECT_EQ(actEventbodyP, nullptr);
    EXPECT_EQ(evbodyp[0], nullptr);
    // The stream has not moved past the event header: 40 + 44.
    EXPECT_EQ(std::ftell(eventFile), 84);
  }
}

// Covers both sides of the limit. At 200 the last usable entry is `evbodyp[199]`; one more station
// is refused.
TEST_F(StationReading, TwoHundredStationsAreReadMoreAreRefused) {
  std::vector<Block> blocks;
  for (int i = 0; i < 200; ++i) blocks.push_back(makeBlock(builder::kFrench, i % 256, 0, 2));
  openAtBlocks({eventWith(blocks)});
  ASSERT_TRUE(readQuietly());
  EXPECT_EQ(lsIdStation(evbodyp[199]->LS_id), 199);
  // A French block without info and with one ADC word takes 15 + 1 = 16 words, and 199 of them lie
  // before the last block.
  EXPECT_EQ(wordsBetween(evbodyp[0], evbodyp[199]), 199 * 16);

  blocks.push_back(makeBlock(builder::kFrench, 200, 0, 2));
  openAtBlocks({eventWith(blocks)});
  CapturedOutput capture;
  EXPECT_FALSE(readKovoEventData());
  EXPECT_EQ(capture.err(),
            std::string("quarvel - readKovoEventData() - event number 1 declares 201 local "
                        "stations, more than the 200 supported") +
                kAbort + "\n");
  EXPECT_FALSE(actEventDataRead);
  // This refusal leaves no buffer behind, unlike a failure in the middle of a block, where
  // `evbody` and the started entries of `evbodyp` stay set.
  EXPECT_EQ(evbody, nullptr);
  EXPECT_EQ(evbodyp[0], nullptr);
  EXPECT_EQ(actEventbodyP, nullptr);
}

// The buffer is sized from the event's length; blocks that do not fit into
// it refuse the event instead of being written past it.
TEST_F(StationReading, EventLengthThatCannotHoldItsBlocksIsRefused) {
  const Block block = makeBlock(builder::kGerman, 1, 12, 8);  // 31 words
  Block sparse = makeBlock(builder::kGerman, 1, 0, 0);
  sparse.writeVersion = false;
  sparse.length = 100;
  const std::string fitTail = " (bytes)" + std::string(kAbort) + "\n";
  // The buffer has twice the event's length in bytes, so it holds as many words as the length says
  // bytes. With 50 words, the first block uses 31 and the second fits its 15 leading words, up to
  // 46, but not its 12 info words. With 30 words, the leading words and the info reach 27 and the
  // 4 ADC words no longer fit. The special block needs 16 words and finds 15.
  const struct {
    const char* name;
    std::vector<Block> blocks;
    int32_t length;
    std::string err;
  } cases[] = {
      {"negative",
       {block},
       -4,
       "quarvel - readKovoEventData() - event number 1 has a negative length of -4 bytes" +
           std::string(kAbort) + "\n"},
      {"zero",
       {block},
       0,
       "quarvel - readKovoEventData() - station data of ls at index 0 do not fit into the 0 "
       "bytes reserved for event number 1 of length 0" +
           fitTail},
      {"second block's info",
       {block, block},
       50,
       "quarvel - readKovoEventData() - station data of ls at index 1 do not fit into the 100 "
       "bytes reserved for event number 1 of length 50" +
           fitTail},
      {"ADC data",
       {block},
       30,
       "quarvel - readKovoEventData() - station data of ls at index 0 do not fit into the 60 "
       "bytes reserved for event number 1 of length 30" +
           fitTail},
      {"length beyond the buffer",
       {sparse},
       72,
       "quarvel - readKovoEventData() - station data of ls at index 0 do not fit into the 144 "
       "bytes reserved for event number 1 of length 72" +
           fitTail},
      {"special German block",
       {builder::specialGermanBlock()},
       15,
       "quarvel - readKovoEventData() - station data of ls at index 0 do not fit into the 30 "
       "bytes reserved for event number 1 of length 15" +
           fitTail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Event event = eventWith(c.blocks);
    event.length = c.length;
    openAtBlocks({event});
    CapturedOutput capture;
    EXPECT_FALSE(readKovoEventData());
    const Lines err = lines(capture.err());
    // back() on an empty vector is undefined, so the case has to stop here if nothing was
    // reported.
    ASSERT_FALSE(err.empty());
    // The special German block reports itself before its room is checked.
    EXPECT_EQ(err.back() + "\n", c.err);
    EXPECT_FALSE(actEventDataRead);
    EXPECT_EQ(actEventbodyP, nullptr);
  }
}

// Doubling 0x7FFFFFFF gives 4294967294, which does not fit a signed 32-bit integer. The event must
// still be read, since its one block is small and intact.
TEST_F(StationReading, HugeEventLengthDoesNotSizeTheAllocation) {
  Event event = eventWith({makeBlock(builder::kGerman, 3, 12, 8)});
  event.length = 0x7FFFFFFF;
  openAtBlocks({event});
  ASSERT_TRUE(readQuietly());
  EXPECT_EQ(lsIdStation(actEventbodyP->LS_id), 3);
  EXPECT_EQ(wordAt(actEventbodyP, 30), 0xA7A6);
}

TEST_F(StationReading, NegativeSizesAreRefused) {
  Block french = makeBlock(builder::kFrench, 1, 0, 4);
  // A French block has a version word, so its header length is at least 12. With 11 the info size
  // becomes 22 + 6 - 30 = -2 bytes.
  french.headerLength = 11;
  Block shortGerman = makeBlock(builder::kGerman, 1, 12, 4);
  // The words before the ADC data number 24 + 3 = 27, so a length of 20 leaves 20 - 27 = -7 words,
  // or -14 bytes.
  shortGerman.length = 20;
  const std::string lead = "quarvel - readKovoEventData() - error calculating ";
  const std::string limit =
      " should be >= 0 and < INFO_SIZE_MAX = 65536. Returning false = abort "
      "reading data!!!";
  const struct {
    const char* name;
    Block block;
    Lines lines;
  } cases[] = {
      {"info size",
       french,
       {lead + "infoSize -2 bytes = -1 shorts!!!", "          infoSizeShorts" + limit}},
      {"ADC size",
       shortGerman,
       {lead + "adcSize -14 bytes = -7 shorts!!!", "          adcShorts" + limit}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Event event = eventWith({c.block});
    openAtBlocks({event});
    LogLevelScope level(1);
    CapturedOutput capture;
    EXPECT_FALSE(readKovoEventData());
    EXPECT_EQ(lines(capture.err()), c.lines);
    const Lines out = lines(capture.out());
    // Guards the `end() - 2` below. The two error lines must be the last ones printed, after the
    // progress lines of level 1.
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(Lines(out.end() - 2, out.end()), c.lines);
    EXPECT_FALSE(actEventDataRead);
    EXPECT_EQ(actEventbodyP, nullptr);
    // The entry for the block is set before its sizes are checked, so it remains after the
    // refusal. `actEventbodyP` is what tells a caller that there is no current block.
    EXPECT_EQ(evbodyp[0], reinterpret_cast<EVENTBODY*>(evbody));
  }
}

// The numbers of the standard-error lines are decimal whatever base the
// program keeps on std::cerr, and that base stays as the program set it.
TEST_F(StationReading, StandardErrorLinesAreDecimalAndLeaveTheProgramsBase) {
  Block oldGerman = makeBlock(builder::kGerman, 1, 12, 4);
  oldGerman.writeVersion = false;
  Block french = makeBlock(builder::kFrench, 1, 0, 4);
  french.headerLength = 11;
  const Block block = makeBlock(builder::kGerman, 1, 12, 8);
  Event many = eventWith(std::vector<Block>(201, makeBlock(builder::kFrench, 1, 0, 2)));
  // The numbers are chosen to look different in hexadecimal: 26 would print as 1a, 201 as c9, and
  // the version 12 used for the special block as c. A single digit such as 5 would prove nothing.
  many.event_id = 26;
  Event negative = eventWith({block});
  negative.length = -20;
  Event tooShort = eventWith({block, block});
  tooShort.length = 50;
  Event noMemory = eventWith({block});
  // Leads to a request for 2 * 4444 = 8888 bytes, the size at which the allocation is made to fail
  // below.
  noMemory.length = 4444;
  const std::string lead =
      "quarvel - readKovoEventData - German station 22 of HARDWAREVERSION = 1 (running probably "
      "test software) sent EVENTBODY-length = 16 UINT16";
  const std::string limit =
      " should be >= 0 and < INFO_SIZE_MAX = 65536. Returning false = abort reading data!!!";
  const struct {
    const char* name;
    Event event;
    bool read;
    Lines err;
  } cases[] = {
      {"old German block",
       eventWith({oldGerman}),
       true,
       {"quarvel - readKovoEventData() : Hardwaretype is 3 (german) and eventbody header length = "
        "23, no idea about version field in eventbody!?!?!? Maybe old data => assuming none, set "
        "version = 0"}},
      {"unknown hardware",
       eventWith({makeBlock(6, 1, 0, 4)}),
       true,
       {"quarvel - readKovoEventData() : Hardwaretype is 6 (unknown) and eventbody header length = "
        "11, no idea about type or version field in eventbody!?!?!? What data are these???"}},
      {"special German block",
       eventWith({builder::specialGermanBlock(12, 0xBEEF)}),
       true,
       {lead + ", with empty info_ADCbuffer but has a version: 12",
        lead + " => bug workaround: read dummy UINT16: 48879"}},
      {"info size",
       eventWith({french}),
       false,
       {"quarvel - readKovoEventData() - error calculating infoSize -2 bytes = -1 shorts!!!",
        "          infoSizeShorts" + limit}},
      {"too many stations",
       many,
       false,
       {"quarvel - readKovoEventData() - event number 26 declares 201 local stations, more than "
        "the 200 supported" +
        std::string(kAbort)}},
      {"negative length",
       negative,
       false,
       {"quarvel - readKovoEventData() - event number 1 has a negative length of -20 bytes" +
        std::string(kAbort)}},
      {"blocks that do not fit",
       tooShort,
       false,
       {"quarvel - readKovoEventData() - station data of ls at index 1 do not fit into the 100 "
        "bytes reserved for event number 1 of length 50 (bytes)" +
        std::string(kAbort)}},
      {"no memory",
       noMemory,
       false,
       {"quarvel - readKovoEventData() - malloc failed for 8888 bytes of data for kovo event "}},
  };
  // Saved before the first case and put back after each one, so the hexadecimal base does not leak
  // into later cases or tests.
  const std::ios_base::fmtflags saved = std::cerr.flags();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openAtBlocks({c.event});
    std::cerr << std::hex;
    CapturedOutput capture;
    {
      // Armed in all cases, but of these events just the one of length 4444 asks for this size;
      // the others pass or fail for their own reasons.
      testsupport::FailingMallocOfSize noMemory(8888);
      EXPECT_EQ(readKovoEventData(), c.read);
    }
    EXPECT_EQ(lines(capture.err()), c.err);
    // Checks the base alone: the reader may switch to decimal for its lines but has to put the
    // caller's base back.
    EXPECT_EQ(std::cerr.flags() & std::ios_base::basefield, std::ios_base::hex);
    std::cerr.flags(saved);
  }
}

// A file may end anywhere inside a block: in its fixed fields, its version
// word, its info block or its ADC data. Every place is refused.
TEST_F(StationReading, FileCutInsideABlockIsRefused) {
  Block sparse = makeBlock(builder::kGerman, 2, 0, 0);
  sparse.writeVersion = false;  // 28 bytes: fixed fields only
  const struct {
    const char* name;
    Block block;
  } cases[] = {{"block with everything", makeBlock(builder::kGerman, 1, 12, 8)},
               {"fixed fields only", sparse}};
  for (const auto& c : cases) {
    const Event event = eventWith({makeBlock(builder::kFrench, 9, 2, 2), c.block});
    // The first block is French with 14 + 1 + 2 + 1 = 18 words, so the second starts at 40 + 44 +
    // 36 = 120. Cutting in the second block shows that a complete first block does not rescue the
    // event.
    const size_t blockStart = 40 + 44 + 2 * event.blocks[0].effectiveLength();
    const size_t blockBytes = 2 * c.block.effectiveLength();
    // A cut of 0 ends the file exactly between the blocks. That is refused too, because the header
    // announced two stations. The full size is left out, as the file would then be complete.
    for (size_t cut = 0; cut < blockBytes; ++cut) {
      SCOPED_TRACE(std::string(c.name) + " cut after " + std::to_string(cut) + " bytes");
      openAtBlocks({event}, blockStart + cut);
      CapturedOutput capture;
      EXPECT_FALSE(readKovoEventData());
      EXPECT_EQ(capture.err(), std::string(kEndOfFile) + "\n");
      EXPECT_FALSE(actEventDataRead);
      EXPECT_EQ(actEventbodyP, nullptr);
      EXPECT_NE(evbodyp[0], nullptr);
      // The pointer to the second block is set before its first field is read, so it is present
      // even at cut 0.
      EXPECT_NE(evbodyp[1], nullptr);
    }
  }
}

TEST_F(StationReading, StreamErrorOnEachReadIsRefused) {
  // 12 fixed fields, the version word, the info block and the ADC data.
  const Event event = eventWith({makeBlock(builder::kGerman, 1, 12, 8)});
  for (long call = 1; call <= 15; ++call) {
    SCOPED_TRACE("failing read " + std::to_string(call));
    openAtBlocks({event});
    // Armed after openAtBlocks(), so the reads of the event header are not counted and read 1 is
    // the block's first field.
    IoFaults::failRead(call);
    CapturedOutput capture;
    EXPECT_FALSE(readKovoEventData());
    // Read 14 is the info block and has its own message. The fixed fields, the version word (13)
    // and the ADC data (15) share the other one.
    EXPECT_EQ(capture.err(), std::string(call == 14 ? kInfoError : kDataError) + "\n");
    EXPECT_FALSE(actEventDataRead);
    // The error flag stays on a stdio stream until it is cleared; without this it would remain set
    // after the failure.
    std::clearerr(eventFile);
  }
  openAtBlocks({event});
  // The block needs exactly 15 reads, so a fault on the sixteenth is not reached. This shows the
  // loop above went up to the last read.
  IoFaults::failRead(16);
  EXPECT_TRUE(readQuietly());
}

// Goes through readKovoEvent(), which reads header and station data in one call, so the outer
// message tells which half failed.
TEST_F(StationReading, EveryFailingReadOfAnEventFailsItCleanly) {
  const Event event =
      eventWith({makeBlock(builder::kFrench, 1, 3, 6), builder::specialGermanBlock(),
                 makeBlock(builder::kDutch, 2, 0, 4), makeBlock(5, 3, 1, 2)});
  // 11 header reads; per block 12 fixed fields, then version, info and ADC
  // as present (the special block: version and the dummy word).
  const long reads = 11 + (12 + 3) + (12 + 2) + (12 + 1) + (12 + 2);
  EventFile().add(event).writeTo(path_.path());
  AutoReadScope manual(false);
  for (long call = 1; call <= reads; ++call) {
    SCOPED_TRACE("failing read " + std::to_string(call));
    CapturedOutput capture;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
    ASSERT_EQ(fseekfunc(eventFile, 40, SEEK_SET), 0);
    // Set after the file is opened and positioned, so the count starts with the first header read.
    IoFaults::failRead(call);
    EXPECT_FALSE(readKovoEvent());
    EXPECT_FALSE(actEventRead);
    EXPECT_EQ(actEventBeginPos, 0);
    const Lines err = lines(capture.err());
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), call <= 11 ? "quarvel - readKovoEvent() - failed reading event header!"
                                     : "quarvel - readKovoEvent() - failed reading event data!");
    std::clearerr(eventFile);
  }
  CapturedOutput quiet;
  ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  ASSERT_EQ(fseekfunc(eventFile, 40, SEEK_SET), 0);
  // With the fault one read further the event succeeds, which proves that the count is not too
  // small; the loop has shown that it is not too large.
  IoFaults::failRead(reads + 1);
  EXPECT_TRUE(readKovoEvent());
}

TEST_F(StationReading, ReadingTheSameEventAgainGivesTheSameBlocks) {
  const Event event =
      eventWith({makeBlock(builder::kGerman, 1, 12, 8), makeBlock(builder::kDutch, 2, 19, 4)});
  openAtBlocks({event});
  ASSERT_TRUE(readQuietly());
  // The blocks take 31 words and 14 + 1 + 19 + 2 = 36 words. They are copied because the second
  // read releases the buffer and allocates a new one.
  const std::vector<UINT16> first(evbody, evbody + 31 + 36);
  const long end = std::ftell(eventFile);
  // Back to the first block and not to the event header: the header's values are still held by the
  // reader and serve for the second read.
  ASSERT_EQ(fseekfunc(eventFile, 84, SEEK_SET), 0);
  ASSERT_TRUE(readQuietly());
  EXPECT_EQ(std::vector<UINT16>(evbody, evbody + 31 + 36), first);
  EXPECT_EQ(std::ftell(eventFile), end);
  EXPECT_EQ(wordsBetween(evbodyp[0], evbodyp[1]), 31);
}

TEST_F(StationReading, FreeingTheBufferForgetsTheBlocks) {
  openAtBlocks({eventWith({makeBlock(builder::kGerman, 1, 12, 8)})});
  ASSERT_TRUE(readQuietly());
  LogLevelScope level(2);
  CapturedOutput capture;
  freeEvbody();
  // One trace line at level 2 and nothing else.
  EXPECT_EQ(capture.out(), "quarvel - freeEvbody() \n");
  EXPECT_EQ(evbody, nullptr);
  EXPECT_EQ(evbodyp[0], nullptr);
  EXPECT_EQ(actEventbodyP, nullptr);
  EXPECT_FALSE(actEventDataRead);
  // A second call finds no buffer. It has to be harmless, since the reader calls freeEvbody()
  // before it allocates, whether or not there was an earlier event.
  freeEvbody();
  EXPECT_EQ(evbody, nullptr);
}

}  // namespace
}  // namespace test_station_reading
