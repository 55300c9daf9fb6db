// Getters of the selected station block: plain fields, hardware identity,
// channels, and the size and position of the info block and ADC data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"
#include "testing/support/opened_file.h"
#include "testing/support/reader_scope.h"

namespace test_station_fields {
namespace {

using builder::Block;
using builder::Event;
using builder::EventFile;
using testsupport::CapturedOutput;
using testsupport::lines;

std::vector<uint16_t> counting(size_t n, uint16_t first = 0x100) {
  std::vector<uint16_t> words;
  for (size_t i = 0; i < n; ++i) words.push_back(static_cast<uint16_t>(first + i));
  return words;
}

// A file opened at log level 2; the file is closed and the level restored
// after each test.
class StationFieldsTest : public ::testing::Test {
 protected:
  // Writes and opens a file holding `events`; the first event is read.
  void open(const std::vector<Event>& events) { testsupport::openWrittenFile(path_, events); }
  void openOne(const std::vector<Block>& blocks) {
    Event event;
    event.blocks = blocks;
    open({event});
  }

  builder::TempPath path_;
  testsupport::LogLevelScope level_{2};
  testsupport::ReaderCleanup cleanup_;
};

TEST_F(StationFieldsTest, PlainFieldsComeFromTheSelectedBlock) {
  Block block;
  block.event_nr = 0x1234;
  block.lsid = 42;
  block.hwType = builder::kGerman;
  block.hwVersion = 5;
  block.gpsNanoseconds = 0xFEDCBA98u;  // above INT32_MAX: must stay unsigned
  block.trigger_flag = 0x0310;
  block.trigger_pos = 77;
  block.sampling_freq = 200;
  block.channel_mask = 0x3;
  block.ADC_resolution = 12;
  block.tracelength = 2;
  block.version = 9;
  block.info = counting(12);
  block.adc = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  openOne({block});

  const EVENTBODY* selected = getKovoEventFirstLsData();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(getKovoEvbLength(), 30);  // 14 + version + 12 info + 3 ADC words
  EXPECT_EQ(getKovoEvbEventNr(), 0x1234);
  EXPECT_EQ(getKovoEvbLsId(), 42);
  EXPECT_EQ(getKovoEvbHeaderLength(), 24);
  EXPECT_EQ(getKovoEvbGPSnanoseconds(), 0xFEDCBA98u);
  EXPECT_EQ(getKovoEvbTriggerFlag(), 0x0310);
  EXPECT_EQ(getKovoEvbTriggerPos(), 77);
  EXPECT_EQ(getKovoEvbSamplingFreq(), 200);
  EXPECT_EQ(getKovoEvbChannelMask(), 0x3);
  EXPECT_EQ(getKovoEvbADCresolution(), 12);
  EXPECT_EQ(getKovoEvbTracelength(), 2);
  EXPECT_EQ(getKovoEvbVersion(), 9);

  const auto* base = reinterpret_cast<const unsigned char*>(selected);
  UINT16* info = getKovoEvbInfoADCbuffer();
  ASSERT_EQ(reinterpret_cast<const unsigned char*>(info), base + 30);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(info[i], 0x100 + i) << i;

  EXPECT_EQ(getKovoEvbInfoSize(), 12);
  EXPECT_EQ(getKovoEvbAdcSize(), 6);
  const UINT16* adc = getKovoEvbADCbuffer();
  ASSERT_EQ(reinterpret_cast<const unsigned char*>(adc), base + 30 + 24);
  EXPECT_EQ(std::memcmp(adc, block.adc.data(), block.adc.size()), 0);
}

TEST_F(StationFieldsTest, HardwareIdentityFromTheLsIdWord) {
  struct Case {
    uint8_t lsid, type, version;
    uint16_t word;  // the LS_id word the three make
    bool dutch, french, german, ospa;
  };
  const std::vector<Case> cases = {
      {22, 3, 1, 0x0B16, false, false, true, false},
      {255, 7, 31, 0xFFFF, false, false, false, true},
      {22, 4, 0, 0x0416, false, false, false, false},
      {5, 1, 6, 0x3105, true, false, false, false},
      {200, 2, 2, 0x12C8, false, true, false, false},
      {9, 0, 3, 0x1809, false, false, false, false},
  };
  std::vector<Block> blocks;
  for (const Case& c : cases) {
    Block block;
    block.lsid = c.lsid;
    block.hwType = c.type;
    block.hwVersion = c.version;
    block.info = counting(20);  // enough for every type to carry its version word
    blocks.push_back(block);
  }
  openOne(blocks);

  CapturedOutput capture;
  const EVENTBODY* block = getKovoEventFirstLsData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->LS_id, c.word);
    EXPECT_EQ(getKovoEvbLsId(), c.lsid);
    EXPECT_EQ(getKovoEvbHardwareType(), c.type);
    EXPECT_EQ(getKovoEvbHardwareVersion(), c.version);
    EXPECT_EQ(getKovoEvbHardwareIsDutch(), c.dutch);
    EXPECT_EQ(getKovoEvbHardwareIsFrench(), c.french);
    EXPECT_EQ(getKovoEvbHardwareIsGerman(), c.german);
    EXPECT_EQ(getKovoEvbHardwareIsOspa(), c.ospa);
    block = getKovoEventNextLsData();
  }
  EXPECT_EQ(block, nullptr);
}

TEST_F(StationFieldsTest, ChannelsAreTheLowFourMaskBits) {
  Block twoAndFour;
  twoAndFour.channel_mask = 0x000A;
  Block upperBits;
  upperBits.channel_mask = 0x00F1;
  openOne({twoAndFour, upperBits});

  EXPECT_FALSE(getKovoEvbChannel1Present());
  EXPECT_TRUE(getKovoEvbChannel2Present());
  EXPECT_FALSE(getKovoEvbChannel3Present());
  EXPECT_TRUE(getKovoEvbChannel4Present());
  EXPECT_EQ(getKovoEvbChannelPresentCount(), 2);

  {
    CapturedOutput capture;
    getKovoEventNextLsData();
    capture.stop();
  }
  EXPECT_TRUE(getKovoEvbChannelXPresent(1));
  for (int x = 2; x <= 4; ++x) EXPECT_FALSE(getKovoEvbChannelXPresent(x)) << x;
  EXPECT_EQ(getKovoEvbChannelPresentCount(), 1);

  for (int x : {0, 5, -1}) {
    CapturedOutput capture;
    EXPECT_FALSE(getKovoEvbChannelXPresent(x));
    EXPECT_EQ(capture.err(), "getKovoEvbChannelXPresent(x) called with invalid parameter : " +
                                 std::to_string(x) + ", only values 1 <= x <= 4 allowed\n");
    EXPECT_EQ(capture.out(), "");
  }
}

// The version word of each block decides its sizes; the old German and Dutch
// blocks without it have one info word more for the same header_length.
TEST_F(StationFieldsTest, InfoSizeFollowsTheBlocksOwnVersionWord) {
  struct Case {
    uint8_t type;
    uint16_t headerLength;
    size_t infoWords;
    bool added;  // writes the "added sizeof" line
  };
  const std::vector<Case> cases = {
      {builder::kGerman, 24, 12, false}, {builder::kGerman, 23, 12, true},
      {builder::kDutch, 31, 19, false},  {builder::kDutch, 30, 19, true},
      {builder::kFrench, 12, 0, false},  {5, 11, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.headerLength));
    Block block;
    block.lsid = 7;
    block.hwType = c.type;
    block.headerLength = c.headerLength;
    block.info = counting(c.infoWords);
    openOne({block});

    CapturedOutput capture;
    EXPECT_EQ(getKovoEvbInfoSize(), static_cast<int>(c.infoWords));
    std::vector<std::string> expected = {
        "quarvel - getKovoEvbInfoSize() - evbody->length : " +
        std::to_string(block.effectiveLength()) +
        " evbody->header_length : " + std::to_string(c.headerLength) + " LSID : 7"};
    if (c.added)
      expected.push_back("quarvel - getKovoEvbInfoSize() - added sizeof(EVENTBODY->version)");
    expected.push_back("quarvel - getKovoEvbInfoSize() - size is " + std::to_string(c.infoWords) +
                       " count of shorts");
    EXPECT_EQ(lines(capture.out()), expected);
    EXPECT_EQ(capture.err(), "");
    closeKovoEventFile();
  }
}

// The numbers of these lines are decimal, whatever base a writer left on
// llout2 or on standard error before.
TEST_F(StationFieldsTest, NumbersAreDecimalWhateverBaseTheStreamsWereLeftIn) {
  Block block;
  block.lsid = 42;
  block.headerLength = 23;
  block.info = counting(12);
  openOne({block});
  const std::ios_base::fmtflags errFlags = std::cerr.flags();
  llout2 << std::hex;
  std::cerr << std::hex;
  CapturedOutput capture;
  EXPECT_EQ(getKovoEvbInfoSize(), 12);
  EXPECT_FALSE(getKovoEvbChannelXPresent(10));
  capture.stop();
  std::cerr.flags(errFlags);
  EXPECT_EQ(lines(capture.out()),
            (std::vector<std::string>{
                "quarvel - getKovoEvbInfoSize() - evbody->length : 26 evbody->header_length : 23 "
                "LSID : 42",
                "quarvel - getKovoEvbInfoSize() - added sizeof(EVENTBODY->version)",
                "quarvel - getKovoEvbInfoSize() - size is 12 count of shorts"}));
  EXPECT_EQ(capture.err(),
            "getKovoEvbChannelXPresent(x) called with invalid parameter : 10, only values 1 <= x "
            "<= 4 allowed\n");
}

TEST_F(StationFieldsTest, AdcSizeComesFromTheLengths) {
  struct Case {
    uint16_t headerLength;
    uint16_t length;
    int adcSize;
  };
  // German, 12 info words: with the version word (24) and without it (23).
  const std::vector<Case> cases = {{24, 27, 0}, {23, 26, 0}, {23, 27, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.headerLength) + "/" + std::to_string(c.length));
    Block block;
    block.headerLength = c.headerLength;
    block.length = c.length;
    block.info = counting(12);
    openOne({block});
    CapturedOutput capture;
    EXPECT_EQ(getKovoEvbAdcSize(), c.adcSize);
    closeKovoEventFile();
  }
}

// An old German block without channels whose length leaves 4 bytes of "ADC
// data" after its fixed words: in memory it takes 17 words, one more than its
// length. Last in an event whose length sizes the buffer to 16 words, it does
// not fit and the event is refused; with room for 17 words the ADC data the
// getters describe lies inside the buffer.
TEST_F(StationFieldsTest, AdcDataOfTheLastBlockLiesInsideTheReadersBuffer) {
  Block block;
  block.length = 16;
  struct Case {
    int32_t eventLength;  // the buffer holds twice this many bytes
    int adcSize;
    std::string error;
  };
  const Case cases[] = {
      {16, 0,
       "quarvel - readKovoEventData() - station data of ls at index 0 do not fit into the 32 "
       "bytes reserved for event number 1 of length 16 (bytes). Returning false = abort reading "
       "data!!!"},
      {17, 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eventLength);
    Event event;
    event.length = c.eventLength;
    event.blocks = {block};
    testsupport::writeEvents(path_, {event});
    CapturedOutput capture;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
    const int adcSize = getKovoEvbAdcSize();
    const UINT16* adc = getKovoEvbADCbuffer();
    capture.stop();
    EXPECT_EQ(adcSize, c.adcSize);
    if (c.adcSize > 0) {
      ASSERT_NE(adc, nullptr);
      // Every byte described is read; one outside the buffer would be
      // reported by the sanitizer build.
      unsigned sum = 0;
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(adc);
      for (int i = 0; i < adcSize; ++i) sum += bytes[i];
      EXPECT_EQ(sum, 0u);  // words the file did not fill read 0
    } else {
      EXPECT_EQ(adc, nullptr);
      EXPECT_TRUE(testsupport::hasLine(capture.err(), c.error)) << capture.err();
    }
    closeKovoEventFile();
  }
}

// Whether the file carried the version word is a finding per block: the
// reader-wide flag describes the last block read only.
TEST_F(StationFieldsTest, MixedEventAnswersPerBlock) {
  Block oldGerman;
  oldGerman.lsid = 3;
  oldGerman.headerLength = 23;  // no version word: 12 info words
  oldGerman.info = counting(12);
  oldGerman.channel_mask = 0x1;
  oldGerman.adc = {1, 2, 3, 4, 5, 6};
  Block french;
  french.lsid = 4;
  french.hwType = builder::kFrench;
  french.version = 2;
  french.info = counting(14, 0x200);
  french.channel_mask = 0x1;
  french.tracelength = 2;
  french.adc = {7, 0, 8, 0};

  struct Expect {
    int lsid, infoSize, adcSize, adcWordOffset, version;
  };
  const Expect german{3, 12, 6, 27, 0};
  const Expect fr{4, 14, 4, 29, 2};

  for (bool germanFirst : {true, false}) {
    SCOPED_TRACE(germanFirst ? "German first" : "French first");
    openOne(germanFirst ? std::vector<Block>{oldGerman, french}
                        : std::vector<Block>{french, oldGerman});
    // The last block read decides the reader-wide flag, not the answers.
    EXPECT_EQ(actEventbodyHasVersion, germanFirst);

    CapturedOutput capture;
    const std::vector<Expect> order =
        germanFirst ? std::vector<Expect>{german, fr} : std::vector<Expect>{fr, german};
    const EVENTBODY* block = getKovoEventFirstLsData();
    for (const Expect& e : order) {
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(getKovoEvbLsId(), e.lsid);
      EXPECT_EQ(getKovoEvbInfoSize(), e.infoSize);
      EXPECT_EQ(getKovoEvbAdcSize(), e.adcSize);
      EXPECT_EQ(getKovoEvbVersion(), e.version);
      EXPECT_EQ(getKovoEvbADCbuffer(), reinterpret_cast<const UINT16*>(block) + e.adcWordOffset);
      block = getKovoEventNextLsData();
    }
    capture.stop();
    closeKovoEventFile();
  }
}

TEST_F(StationFieldsTest, SpecialGermanBlockHasNoInfoAndNoAdcData) {
  Block special = builder::specialGermanBlock(5, 0xBEEF);
  special.headerLength = 40;  // claims an info block that was never stored
  special.channel_mask = 0xF;
  Block next;
  next.lsid = 9;
  openOne({special, next});

  CapturedOutput capture;
  const EVENTBODY* block = getKovoEventFirstLsData();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(getKovoEvbLsId(), 22);
  EXPECT_EQ(getKovoEvbHardwareVersion(), 1);
  EXPECT_EQ(getKovoEvbVersion(), 5);
  EXPECT_EQ(getKovoEvbInfoSize(), 0);
  EXPECT_EQ(getKovoEvbAdcSize(), 0);
  EXPECT_EQ(getKovoEvbADCbuffer(), getKovoEvbInfoADCbuffer());
  EXPECT_EQ(getKovoEventNextLsData(),
            reinterpret_cast<const EVENTBODY*>(reinterpret_cast<const UINT16*>(block) + 16));
  EXPECT_EQ(getKovoEvbLsId(), 9);
}

TEST_F(StationFieldsTest, EventWithoutBlocksGivesFailureValuesSilently) {
  openOne({});
  CapturedOutput capture;
  EXPECT_EQ(getKovoEvbLength(), 0);
  EXPECT_EQ(getKovoEvbEventNr(), 0);
  EXPECT_EQ(getKovoEvbLsId(), 0);
  EXPECT_EQ(getKovoEvbHeaderLength(), 0);
  EXPECT_EQ(getKovoEvbGPSnanoseconds(), 0u);
  EXPECT_EQ(getKovoEvbTriggerFlag(), 0);
  EXPECT_EQ(getKovoEvbTriggerPos(), 0);
  EXPECT_EQ(getKovoEvbSamplingFreq(), 0);
  EXPECT_EQ(getKovoEvbChannelMask(), 0);
  EXPECT_EQ(getKovoEvbADCresolution(), 0);
  EXPECT_EQ(getKovoEvbTracelength(), 0);
  EXPECT_EQ(getKovoEvbVersion(), 0);
  EXPECT_EQ(getKovoEvbInfoADCbuffer(), nullptr);
  EXPECT_EQ(getKovoEvbHardwareType(), 0);
  EXPECT_EQ(getKovoEvbHardwareVersion(), 0);
  EXPECT_FALSE(getKovoEvbHardwareIsDutch());
  EXPECT_FALSE(getKovoEvbHardwareIsFrench());
  EXPECT_FALSE(getKovoEvbHardwareIsGerman());
  EXPECT_FALSE(getKovoEvbHardwareIsOspa());
  EXPECT_FALSE(getKovoEvbChannel1Present());
  EXPECT_EQ(getKovoEvbChannelPresentCount(), 0);
  EXPECT_EQ(getKovoEvbInfoSize(), 0);
  EXPECT_EQ(getKovoEvbADCbuffer(), nullptr);
  EXPECT_EQ(getKovoEvbAdcSize(), 0);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

// After the file is closed the data count as not read: the getters that read
// on demand try and fail; the channel getters answer false without reading.
TEST_F(StationFieldsTest, ClosedFileGivesFailureValues) {
  Block block;
  block.lsid = 12;
  block.channel_mask = 0xF;
  block.tracelength = 1;
  block.adc = {1, 2, 3, 4, 5, 6};
  openOne({block});
  ASSERT_EQ(getKovoEvbLsId(), 12);
  closeKovoEventFile();

  CapturedOutput capture;
  EXPECT_FALSE(getKovoEvbChannel1Present());
  EXPECT_EQ(getKovoEvbChannelPresentCount(), 0);
  EXPECT_EQ(capture.err(), "");  // nothing read, nothing said
  capture.stop();

  const std::string noFile = "quarvel - readKovoEventData() - no kovo event file open!";
  struct Getter {
    const char* name;
    bool (*failed)();
  };
  const std::vector<Getter> getters = {
      {"LsId", [] { return getKovoEvbLsId() == 0; }},
      {"Length", [] { return getKovoEvbLength() == 0; }},
      {"Nanoseconds", [] { return getKovoEvbGPSnanoseconds() == 0; }},
      {"HardwareType", [] { return getKovoEvbHardwareType() == 0; }},
      {"IsGerman", [] { return !getKovoEvbHardwareIsGerman(); }},
      {"InfoADCbuffer", [] { return getKovoEvbInfoADCbuffer() == nullptr; }},
      {"InfoSize", [] { return getKovoEvbInfoSize() == 0; }},
      {"ADCbuffer", [] { return getKovoEvbADCbuffer() == nullptr; }},
      {"AdcSize", [] { return getKovoEvbAdcSize() == 0; }},
  };
  for (const Getter& getter : getters) {
    CapturedOutput each;
    EXPECT_TRUE(getter.failed()) << getter.name;
    const std::vector<std::string> err = lines(each.err());
    ASSERT_EQ(err.size(), 1u) << getter.name << ": " << each.err();
    EXPECT_EQ(err[0], noFile) << getter.name;
  }
}

// Without the station blocks in memory a getter reads them at the current
// position, which selects the first block.
TEST_F(StationFieldsTest, GettersReadTheBlocksOnDemand) {
  Block first;
  first.lsid = 31;
  Block second;
  second.lsid = 32;
  Event event;
  event.blocks = {first, second};
  EventFile().add(event).writeTo(path_.path());

  const bool savedAutoRead = autoRead;
  autoRead = false;
  CapturedOutput quiet;
  const bool opened = openKovoEventFile(path_.c_str());
  autoRead = savedAutoRead;
  ASSERT_TRUE(opened);
  ASSERT_TRUE(readKovoFileHeader());
  ASSERT_TRUE(readKovoEventHeader());
  ASSERT_FALSE(actEventDataRead);
  EXPECT_EQ(getKovoEvbLsId(), 31);
  EXPECT_TRUE(actEventDataRead);
  EXPECT_EQ(getKovoEventNextLsData()->LS_id & 0xFF, 32);
  EXPECT_EQ(getKovoEvbLsId(), 32);  // no second read
  quiet.stop();
}

}  // namespace
}  // namespace test_station_fields
