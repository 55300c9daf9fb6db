// The layout rules and names of the format floor, held to values worked out
// by hand from the block layout.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "format/block_layout.h"
#include "format/hardware_types.h"
#include "format/info_words.h"
#include "format/trigger_bits.h"
#include "format/trigger_kinds.h"

namespace test_format {
namespace {

namespace format = quarvel::format;

// Builds only the header fields; everything else is zero and no info or ADC data follows, so the
// layout functions must manage with these fields. Mind the order of arguments: the hardware type
// comes first here, but second in lsIdOf.
EVENTBODY blockOf(int hwType, int lsid, int hwVersion, int length, int headerLength) {
  EVENTBODY block{};
  block.LS_id = format::lsIdOf(lsid, hwType, hwVersion);
  block.length = static_cast<UINT16>(length);
  block.header_length = static_cast<UINT16>(headerLength);
  return block;
}

// Lengths are in 16-bit words. The fixed part has 14 words, or 15 with the version word, and
// header_length is the info words plus 11, or plus 12 with it. The ADC data is what remains: for
// the Dutch block of 134 words and header_length 31, 31 - 12 = 19 info words and 134 - 15 - 19 =
// 100 ADC words, which is 200 bytes.
TEST(FormatLayout, VersionWordInfoWordsAndAdcBytes) {
  struct Case {
    const char* what;
    EVENTBODY block;
    bool versionWord;
    int infoWords;
    int adcBytes;
    int memoryWords;  // a block without the version word gets it in memory
  };
  // Damaged lengths are not clamped: header_length 5 gives 5 - 12 = -7 info words, so callers must
  // be ready for negative sizes. Station 22 with length 16 is an exception that ignores its
  // header_length of 40. In memory a block takes at least the 15 fixed words, even when its length
  // says 3.
  const Case cases[] = {
      // 14 fixed words in the file, 12 info words, 100 ADC words.
      {"German before the version word", blockOf(LS_HWDU, 3, 2, 126, 23), false, 12, 200, 127},
      {"German from header_length 24", blockOf(LS_HWDU, 3, 2, 127, 24), true, 12, 200, 127},
      {"Dutch before the version word", blockOf(LS_HWNL, 7, 3, 132, 30), false, 19, 198, 133},
      {"Dutch from header_length 31", blockOf(LS_HWNL, 7, 3, 134, 31), true, 19, 200, 134},
      {"French always", blockOf(LS_HWFR, 12, 1, 31, 12), true, 0, 32, 31},
      {"dummy always", blockOf(LS_OSPA, 30, 0, 15, 12), true, 0, 0, 15},
      {"unknown type never", blockOf(5, 1, 0, 20, 15), false, 4, 4, 21},
      {"header_length below the fixed words", blockOf(LS_HWFR, 12, 1, 15, 5), true, -7, 14, 15},
      // Station 22, hardware version 1, length 16: no info, no ADC data.
      {"special German block", blockOf(LS_HWDU, 22, 1, 16, 40), true, 0, 0, 16},
      {"station 22 of another length", blockOf(LS_HWDU, 22, 1, 17, 24), true, 12, -20, 17},
      {"shorter than the fixed part", blockOf(LS_HWFR, 12, 1, 3, 12), true, 0, -24, 15},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format::blockHasVersionWord(&c.block), c.versionWord) << c.what;
    EXPECT_EQ(format::infoWordsOf(&c.block), c.infoWords) << c.what;
    EXPECT_EQ(format::adcBytesOf(&c.block), c.adcBytes) << c.what;
    EXPECT_EQ(format::blockWordsInMemory(&c.block), c.memoryWords) << c.what;
  }
  // A null block counts as having no info words and no ADC data.
  EXPECT_EQ(format::infoWordsOf(nullptr), 0);
  EXPECT_EQ(format::adcBytesOf(nullptr), 0);
}

// Holds the writing side and the reading side together: the header length computed for a number of
// info words must be read back as the same number, at the smallest allowed count and above it.
TEST(FormatLayout, HeaderLengthOfAWriterAgreesWithTheReadersInfoSize) {
  for (int hwType : {LS_HWNL, LS_HWFR, LS_HWDU, LS_OSPA}) {
    const int least = format::minimumInfoWordsWithVersion(hwType);
    for (int infoWords : {least, least + 5}) {
      const int headerLength = format::headerLengthFor(true, infoWords);
      EXPECT_TRUE(format::hasVersionWord(hwType, headerLength)) << hwType << " " << infoWords;
      const EVENTBODY block = blockOf(hwType, 1, 0, 200, headerLength);
      EXPECT_EQ(format::infoWordsOf(&block), infoWords) << hwType;
    }
    // One info word less falls below the limit. A German block with 11 info words would get
    // header_length 23, which the reader takes for a block without the version word and 12 info
    // words. Types with a minimum of 0 have no such smaller count.
    if (least > 0) {
      EXPECT_FALSE(format::hasVersionWord(hwType, format::headerLengthFor(true, least - 1)));
    }
  }
  EXPECT_EQ(format::minimumInfoWordsWithVersion(LS_HWDU), 12);
  EXPECT_EQ(format::minimumInfoWordsWithVersion(LS_HWNL), 19);
}

TEST(FormatInfoWords, ThresholdPlacesPerHardware) {
  using format::ThresholdStorage;
  // Channels count from 1. The Dutch signal words are 10 plus the channel and the noise words 14
  // plus the channel; French signal words are 9 plus the channel and German ones 5 plus the
  // channel. A channel or hardware type without a threshold gives kNone with word 0, so check the
  // storage before using the word.
  struct Case {
    bool signal;
    int hwType;
    int channel;
    ThresholdStorage storage;
    int word;
  };
  const Case cases[] = {
      {true, LS_HWNL, 1, ThresholdStorage::kBigEndianWord, 11},
      {true, LS_HWNL, 4, ThresholdStorage::kBigEndianWord, 14},
      {false, LS_HWNL, 1, ThresholdStorage::kBigEndianWord, 15},
      {false, LS_HWNL, 4, ThresholdStorage::kBigEndianWord, 18},
      {true, LS_HWFR, 1, ThresholdStorage::kLow12Bits, 10},
      {true, LS_HWFR, 2, ThresholdStorage::kLow12Bits, 11},
      {true, LS_HWFR, 3, ThresholdStorage::kNone, 0},
      {false, LS_HWFR, 1, ThresholdStorage::kNone, 0},
      {true, LS_HWDU, 1, ThresholdStorage::kWholeWord, 6},
      {true, LS_HWDU, 2, ThresholdStorage::kWholeWord, 7},
      {true, LS_HWDU, 3, ThresholdStorage::kNone, 0},
      {false, LS_HWDU, 2, ThresholdStorage::kNone, 0},
      {true, LS_OSPA, 1, ThresholdStorage::kNone, 0},
      {true, LS_HWNL, 5, ThresholdStorage::kNone, 0},
      {true, LS_HWNL, 0, ThresholdStorage::kNone, 0},
  };
  for (const Case& c : cases) {
    const format::InfoWordPlace place = c.signal ? format::signalThresholdPlace(c.hwType, c.channel)
                                                 : format::noiseThresholdPlace(c.hwType, c.channel);
    EXPECT_EQ(place.storage, c.storage) << c.signal << " " << c.hwType << " " << c.channel;
    EXPECT_EQ(place.word, c.word) << c.signal << " " << c.hwType << " " << c.channel;
  }
  // The LNA switches share the words of the French thresholds.
  EXPECT_EQ(format::kFrenchLnaWords[0], format::signalThresholdPlace(LS_HWFR, 1).word);
  EXPECT_EQ(format::kFrenchLnaWords[1], format::signalThresholdPlace(LS_HWFR, 2).word);
  // The switch bit and the threshold bits must not overlap, because both live in one word and
  // setting one would otherwise change the other.
  EXPECT_EQ(format::kFrenchLnaOnBit & format::kFrenchThresholdBits, 0);
}

TEST(FormatNames, HardwareTypesByNumberAndByName) {
  struct Case {
    int type;
    const char* name;
    const char* description;
  };
  // Any number outside the four known types, 0 included, gets the text "unknown" instead of a null
  // pointer.
  const Case cases[] = {{LS_HWDU, "german", "German"}, {LS_HWNL, "dutch", "Dutch"},
                        {LS_HWFR, "french", "French"}, {LS_OSPA, "dummy", "dummy"},
                        {0, "unknown", "unknown"},     {5, "unknown", "unknown"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(format::hardwareTypeName(c.type), c.name) << c.type;
    EXPECT_STREQ(format::hardwareTypeDescription(c.type), c.description) << c.type;
  }
  // The lookup ignores case, accepts "ospa" as a second name for the dummy type and wants the
  // whole word, so "germa" and "germans" both fail. "unknown" is an output text only and finds no
  // type.
  const std::pair<const char*, std::optional<int>> names[] = {
      {"german", LS_HWDU}, {"GERMAN", LS_HWDU},       {"Dutch", LS_HWNL},
      {"french", LS_HWFR}, {"dummy", LS_OSPA},        {"ospa", LS_OSPA},
      {"OSPA", LS_OSPA},   {"unknown", std::nullopt}, {"swiss", std::nullopt},
      {"", std::nullopt},  {"germa", std::nullopt},   {"germans", std::nullopt},
  };
  for (const auto& [name, type] : names) {
    EXPECT_EQ(format::hardwareTypeNamed(name), type) << name;
  }
}

TEST(FormatNames, TriggerKindsByName) {
  using format::TriggerKind;
  // Hyphen and underscore are interchangeable, even mixed within one name as in "external_sd-t3",
  // but a blank is not accepted. Unlike the hardware names, these are case-sensitive: "Self" finds
  // nothing.
  const std::pair<const char*, std::optional<TriggerKind>> names[] = {
      {"self", TriggerKind::Self},
      {"external_el", TriggerKind::ExternalEl},
      {"external-el", TriggerKind::ExternalEl},
      {"calib", TriggerKind::Calib},
      {"random", TriggerKind::Random},
      {"external-t3", TriggerKind::ExternalT3},
      {"external_fd_t3", TriggerKind::ExternalFDT3},
      {"external-gui-t3", TriggerKind::ExternalGuiT3},
      {"external_sd-t3", TriggerKind::ExternalSDT3},
      {"external el", std::nullopt},
      {"Self", std::nullopt},
      {"self_", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, kind] : names) {
    EXPECT_EQ(format::triggerKindNamed(name), kind) << name;
  }
  // Every kind's canonical name finds the kind again.
  for (const format::TriggerKindName& entry : format::kTriggerKindNames) {
    // The loop runs over the table itself, so a kind added there is checked in both directions
    // without a change here.
    EXPECT_EQ(format::triggerKindNamed(entry.name), entry.kind) << entry.name;
    EXPECT_STREQ(format::triggerKindName(entry.kind), entry.name);
  }
}

}  // namespace
}  // namespace test_format
