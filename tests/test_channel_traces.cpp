// Channel traces: unpacking per hardware type and version, channel order,
// ownership of the result, refusal of traces the ADC data do not hold, the
// allocation failures and the once-per-process reminder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/adc_packing.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/alloc_faults.h"
#include "testing/support/capture.h"
#include "testing/support/opened_file.h"
#include "testing/support/reader_scope.h"

namespace test_channel_traces {
namespace {

using builder::Traces;
using testsupport::CapturedOutput;
using testsupport::lines;

using testsupport::hasLine;

std::vector<uint16_t> copyOf(const UINT16* samples, size_t count) {
  return std::vector<uint16_t>(samples, samples + count);
}

// A block of `hwType` carrying `traces` for the channels of `mask`, with an
// info block long enough that the block has its version word.
builder::Block traceBlock(uint8_t hwType, uint8_t hwVersion, uint16_t mask, const Traces& traces) {
  builder::Block block;
  block.lsid = 7;
  block.hwType = hwType;
  block.hwVersion = hwVersion;
  block.channel_mask = mask;
  block.tracelength = traces.empty() ? 0 : static_cast<uint16_t>(traces[0].size());
  block.ADC_resolution = builder::adcResolution(hwType);
  block.info.assign(hwType == builder::kDutch ? 19 : 12, 0);
  block.adc = builder::packAdc(hwType, hwVersion, traces);
  return block;
}

// Distinct sample values for `channels` traces of `length` samples.
Traces sampleTraces(size_t channels, size_t length, uint16_t mask) {
  Traces traces(channels);
  unsigned value = 0x0A5;
  for (size_t c = 0; c < channels; ++c) {
    for (size_t i = 0; i < length; ++i) {
      value = (value * 1103 + 389) % 65536;
      traces[c].push_back(static_cast<uint16_t>(value & mask));
    }
  }
  // The extremes of each width and the two's-complement boundary.
  traces[0][0] = mask;
  if (length > 1) traces[0][1] = 0;
  if (length > 2) traces[0][2] = 0x800;
  return traces;
}

int presentCount(uint16_t mask) {
  int count = 0;
  for (int bit = 0; bit < 4; ++bit) count += (mask >> bit) & 1;
  return count;
}

// Writes the events to a file and opens it; the first event is read and its
// first block selected. Closes the file and restores the log level after the
// test.
class TraceFile : public testing::Test {
 protected:
  void open(const std::vector<builder::Event>& events, int level = 0) {
    testsupport::writeEvents(path_, events);
    setQuarvelLoglevel(level);
    CapturedOutput quiet;  // the reading's own lines are not under test here
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  }
  void open(const builder::Block& block, int level = 0) {
    builder::Event event;
    event.blocks.push_back(block);
    open({event}, level);
  }
  void TearDown() override {
    closeKovoEventFile();
    setQuarvelLoglevel(savedLevel_);
  }

  builder::TempPath path_;
  int savedLevel_ = lloglevel;
};

// Builder packs known samples; the library must hand back every channel.
struct RoundTrip {
  std::string name;
  uint8_t hwType;
  uint8_t hwVersion;
  uint16_t mask;
  size_t tracelength;
};

class TraceRoundTrip : public TraceFile, public testing::WithParamInterface<RoundTrip> {};

TEST_P(TraceRoundTrip, EveryPresentChannelComesBackAndAbsentOnesAreNull) {
  const RoundTrip& c = GetParam();
  const bool french = c.hwType == builder::kFrench;
  const Traces traces = sampleTraces(presentCount(c.mask), c.tracelength, french ? 0xFFFF : 0x0FFF);
  open(traceBlock(c.hwType, c.hwVersion, c.mask, traces));

  CapturedOutput capture;
  size_t k = 0;
  for (int n = 1; n <= 4; ++n) {
    UINT16* trace = getKovoEvbChannelXData(n);
    if ((c.mask & (1u << (n - 1))) == 0) {
      EXPECT_EQ(trace, nullptr) << "channel " << n;
      continue;
    }
    ASSERT_NE(trace, nullptr) << "channel " << n;
    EXPECT_EQ(copyOf(trace, c.tracelength), traces[k]) << "channel " << n;
    if (french) {
      EXPECT_EQ(trace, getKovoEvbADCbuffer() + k * c.tracelength) << "channel " << n;
    } else {
      std::free(trace);
    }
    ++k;
  }
  capture.stop();
}

// Tracelengths that are not multiples of 4 make German groups straddle two
// channels; odd ones split Dutch pairs.
INSTANTIATE_TEST_SUITE_P(AllHardware, TraceRoundTrip,
                         testing::Values(RoundTrip{"GermanV0Ch1", builder::kGerman, 0, 0x1, 8},
                                         RoundTrip{"GermanV1Ch13", builder::kGerman, 1, 0x5, 5},
                                         RoundTrip{"GermanV2All", builder::kGerman, 2, 0xF, 7},
                                         RoundTrip{"GermanV5Ch24", builder::kGerman, 5, 0xA, 6},
                                         RoundTrip{"DutchV0Ch1", builder::kDutch, 0, 0x1, 4},
                                         RoundTrip{"DutchV1Ch23", builder::kDutch, 1, 0x6, 5},
                                         RoundTrip{"DutchV2All", builder::kDutch, 2, 0xF, 3},
                                         RoundTrip{"DutchV3Ch4", builder::kDutch, 3, 0x8, 5},
                                         RoundTrip{"DutchV4Ch12", builder::kDutch, 4, 0x3, 7},
                                         RoundTrip{"DutchV6All", builder::kDutch, 6, 0xF, 9},
                                         RoundTrip{"DutchV31Ch14", builder::kDutch, 31, 0x9, 2},
                                         RoundTrip{"FrenchCh1", builder::kFrench, 0, 0x1, 6},
                                         RoundTrip{"FrenchCh24", builder::kFrench, 1, 0xA, 3},
                                         RoundTrip{"FrenchAll", builder::kFrench, 3, 0xF, 5}),
                         [](const testing::TestParamInfo<RoundTrip>& info) {
                           return info.param.name;
                         });

// ADC bytes written by hand from the format description, fed to the library
// without the builder's packing.
struct HandBytes {
  std::string name;
  uint8_t hwType;
  uint8_t hwVersion;
  uint16_t mask;
  uint16_t tracelength;
  builder::Bytes adc;
  Traces expected;
};

class TraceFromHandBytes : public TraceFile, public testing::WithParamInterface<HandBytes> {};

TEST_P(TraceFromHandBytes, UnpacksToTheHandWorkedSamples) {
  const HandBytes& c = GetParam();
  builder::Block block = traceBlock(c.hwType, c.hwVersion, c.mask, {});
  block.tracelength = c.tracelength;
  block.adc = c.adc;
  open(block);

  CapturedOutput capture;
  size_t k = 0;
  for (int n = 1; n <= 4; ++n) {
    if ((c.mask & (1u << (n - 1))) == 0) continue;
    UINT16* trace = getKovoEvbChannelXData(n);
    ASSERT_NE(trace, nullptr) << "channel " << n;
    EXPECT_EQ(copyOf(trace, c.tracelength), c.expected[k++]) << "channel " << n;
    if (c.hwType != builder::kFrench) std::free(trace);
  }
  capture.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Format, TraceFromHandBytes,
    testing::Values(
        // Words 0x3801 0x0F00 0x7FF0: raw 0x801 0x003 0x00F 0x7FF.
        HandBytes{"GermanGroup",
                  builder::kGerman,
                  2,
                  0x1,
                  4,
                  {0x01, 0x38, 0x00, 0x0F, 0xF0, 0x7F},
                  {{0x001, 0x803, 0x80F, 0xFFF}}},
        // Words 0x0000 0xFF80 0xFFF7 0x31AB 0x0092: raw 0x000 0x800 0x7FF
        // 0xFFF 0x1AB 0x923; the second group has two of its four samples.
        HandBytes{"GermanIncompleteLastGroup",
                  builder::kGerman,
                  0,
                  0x3,
                  3,
                  {0x00, 0x00, 0x80, 0xFF, 0xF7, 0xFF, 0xAB, 0x31, 0x92, 0x00},
                  {{0x800, 0x000, 0xFFF}, {0x7FF, 0x9AB, 0x123}}},
        HandBytes{
            "DutchV3", builder::kDutch, 3, 0x1, 2, {0x23, 0x41, 0x56, 0x00}, {{0x123, 0x564}}},
        HandBytes{
            "DutchV2", builder::kDutch, 2, 0x1, 2, {0x23, 0x41, 0x56, 0x00}, {{0x234, 0x156}}},
        // Three bytes per pair, channel 2 starting in the middle of a pair.
        HandBytes{"DutchV7TwoChannels",
                  builder::kDutch,
                  7,
                  0x6,
                  1,
                  {0xFF, 0x0F, 0x80},
                  {{0xFFF}, {0x800}}},
        HandBytes{"French",
                  builder::kFrench,
                  0,
                  0x5,
                  2,
                  {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80, 0x01, 0x00},
                  {{0x1234, 0xFFFF}, {0x8000, 0x0001}}}),
    [](const testing::TestParamInfo<HandBytes>& info) { return info.param.name; });

TEST(Get2ComplDE, SignExtendsTwelveBits) {
  EXPECT_EQ(get2ComplDE(0x800), 0xF800);
  EXPECT_EQ(get2ComplDE(0xFFF), 0xFFFF);
  EXPECT_EQ(get2ComplDE(0x7FF), 0x07FF);
  EXPECT_EQ(get2ComplDE(0), 0);
  // Offset form: two's-complement 0 becomes 2048, -2048 becomes 0.
  EXPECT_EQ((get2ComplDE(0) + 0x800) & 0xFFFF, 0x800);
  EXPECT_EQ((get2ComplDE(0x800) + 0x800) & 0xFFFF, 0x000);
}

// The German example at log level 3: every line of the unpacking, on the
// streams that carry it, and a dump that stays inside the 6 ADC bytes.
TEST_F(TraceFile, GermanLinesOfEveryStep) {
  builder::Block block = traceBlock(builder::kGerman, 1, 0x1, {});
  block.tracelength = 4;
  block.adc = {0x01, 0x38, 0x00, 0x0F, 0xF0, 0x7F};
  open(block, 3);
  CapturedOutput capture;
  UINT16* trace = getKovoEvbChannel1Data();
  capture.stop();
  ASSERT_NE(trace, nullptr);
  std::free(trace);

  const std::string& out = capture.out();
  const std::vector<std::string> expected = {
      "getKovoEvbChannelXData() - getting data for LS_HWDU ",
      "getKovoEvbChannelXData() - ADC size is 6 for 1 channels",
      "getKovoEvbChannelXData() - this means 6 bytes of data per channel, which should match "
      "the value calculated below...",
      "Int 0 of data as hex: 0x00003801",
      "Int 2 of data as hex: 0x00007ff0",
      "Char 0 of data as hex: 0x01",
      "Char 5 of data as hex: 0x7f",
      "getKovoEvbChannelXData() - calculated len= 6 bytes of data for that channel",
      "getKovoEvbChannelXData() - tracelength = 4, imax = 4",
      "getKovoEvbChannelXData() - calculated len= 6 bytes of data for all channels",
      "getKovoEvbChannelXData() - tracelength = 4, imax (all channels) = 4",
      "getKovoEvbChannelXData() - reserving memory of size 8 bytes",
      "ADC[0] = 0x1 converted from 0x801",
      "ADC[1] = 0x803 converted from 0x3, combined from 0x3000 and 0x0",
      "ADC[2] = 0x80f converted from 0xf, combined from 0xf00 and 0x0",
      "ADC[3] = 0xfff converted from 0x7ff",
      "getKovoEvbChannelXData() - all data unpacked!",
      "getKovoEvbChannelXData() - chanindex = 0, tracelength = 4 => datap set to datap[0]",
      "getKovoEvbChannelXData() - value at this index : 0x1",
  };
  size_t from = 0;
  const std::vector<std::string> all = lines(out);
  for (const std::string& line : expected) {
    const auto at = std::find(all.begin() + static_cast<long>(from), all.end(), line);
    ASSERT_NE(at, all.end()) << "missing or out of order: " << line;
    from = static_cast<size_t>(at - all.begin()) + 1;
  }
  EXPECT_FALSE(hasLine(out, "Int 3 of data as hex: 0x00000000"));
  EXPECT_EQ(out.find("Char 6 of data"), std::string::npos);
  EXPECT_EQ(capture.err(), "");
}

// Which log level first lets each line through, i.e. the stream it is on.
TEST_F(TraceFile, GermanLinesAreOnTheirStreams) {
  builder::Block block = traceBlock(builder::kGerman, 1, 0x1, {});
  block.tracelength = 4;
  block.adc = {0x01, 0x38, 0x00, 0x0F, 0xF0, 0x7F};
  open(block);
  const std::vector<std::pair<std::string, int>> cases = {
      {"getKovoEvbChannelXData() - getting data for LS_HWDU ", 1},
      {"getKovoEvbChannelXData() - ADC size is 6 for 1 channels", 2},
      {"ADC[3] = 0xfff converted from 0x7ff", 2},
      {"getKovoEvbChannelXData() - all data unpacked!", 2},
      {"Int 0 of data as hex: 0x00003801", 3},
      {"Char 0 of data as hex: 0x01", 3},
  };
  std::vector<std::string> byLevel;
  for (int level = 0; level <= 3; ++level) {
    setQuarvelLoglevel(level);
    CapturedOutput capture;
    std::free(getKovoEvbChannel1Data());
    byLevel.push_back(capture.out());
  }
  for (const auto& [line, level] : cases) {
    for (int shown = 0; shown <= 3; ++shown) {
      EXPECT_EQ(hasLine(byLevel[shown], line), shown >= level) << line << " at level " << shown;
    }
  }
}

TEST_F(TraceFile, DutchLittleEndianLinesPerSample) {
  builder::Block block = traceBlock(builder::kDutch, 3, 0x1, {});
  block.tracelength = 2;
  block.adc = {0x23, 0x41, 0x56, 0x00};
  open(block, 3);
  CapturedOutput capture;
  UINT16* trace = getKovoEvbChannel1Data();
  capture.stop();
  ASSERT_NE(trace, nullptr);
  std::free(trace);
  const std::vector<std::string> all = lines(capture.out());
  const std::vector<std::string> expected = {
      "ADC[0] = 0x123 combined from 0x1 and 0x23", "ADC[0] = 0x123",
      "ADC[1] = 0x564 combined from 0x56 and 0x4", "ADC[1] = 0x564",
      "getKovoEvbChannelXData() - all data unpacked!"};
  auto at = std::search(all.begin(), all.end(), expected.begin(), expected.end());
  EXPECT_NE(at, all.end());
  EXPECT_FALSE(hasLine(capture.out(), "getKovoEvbChannelXData() - getting data for LS_HWDU "));
  EXPECT_EQ(capture.err(), "");

  // The per-sample lines are on the most detailed stream only.
  setQuarvelLoglevel(2);
  CapturedOutput level2;
  std::free(getKovoEvbChannel1Data());
  EXPECT_FALSE(hasLine(level2.out(), "ADC[0] = 0x123"));
  EXPECT_TRUE(hasLine(level2.out(), "getKovoEvbChannelXData() - all data unpacked!"));
}

TEST_F(TraceFile, DutchBigEndianWarnsAndStillReturnsTheTrace) {
  builder::Block block = traceBlock(builder::kDutch, 2, 0x1, {});
  block.tracelength = 2;
  block.adc = {0x23, 0x41, 0x56, 0x00};
  open(block, 3);
  CapturedOutput capture;
  UINT16* trace = getKovoEvbChannel1Data();
  capture.stop();
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(copyOf(trace, 2), (std::vector<uint16_t>{0x234, 0x156}));
  std::free(trace);
  EXPECT_EQ(capture.err(),
            "getKovoEvbChannelXData() - UNPACKING NOT YET TESTED FOR LS_HWNL Version < 3. USE "
            "DATA AT OWN RISK!!!\n");
  EXPECT_FALSE(hasLine(capture.out(), "getKovoEvbChannelXData() - all data unpacked!"));
  EXPECT_EQ(capture.out().find("combined from"), std::string::npos);
}

// Channels 1 and 3 with 4 samples each: 12 bytes, 8 samples; channel 3 is
// the second trace. Channel 2 is absent and gives null without a line.
TEST_F(TraceFile, GermanChannelIndexCountsPresentChannelsOnly) {
  const Traces traces = {{0x000, 0x001, 0x002, 0x003}, {0xFFF, 0xFFE, 0x800, 0x7FF}};
  open(traceBlock(builder::kGerman, 0, 0x5, traces), 3);
  EXPECT_EQ(getKovoEvbAdcSize(), 12);
  CapturedOutput capture;
  EXPECT_EQ(getKovoEvbChannel2Data(), nullptr);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
  CapturedOutput second;
  UINT16* trace = getKovoEvbChannel3Data();
  second.stop();
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(copyOf(trace, 4), traces[1]);
  std::free(trace);
  EXPECT_TRUE(hasLine(second.out(),
                      "getKovoEvbChannelXData() - tracelength = 4, imax (all "
                      "channels) = 8"));
  EXPECT_TRUE(hasLine(second.out(),
                      "getKovoEvbChannelXData() - chanindex = 1, tracelength = 4 "
                      "=> datap set to datap[4]"));
  EXPECT_TRUE(hasLine(second.out(), "getKovoEvbChannelXData() - value at this index : 0xfff"));
}

TEST_F(TraceFile, FrenchTracePointsIntoTheBlock) {
  const Traces traces = {{1, 2, 3}, {4, 5, 6}};
  open(traceBlock(builder::kFrench, 0, 0xA, traces), 1);
  UINT16* adc = getKovoEvbADCbuffer();
  CapturedOutput capture;
  EXPECT_EQ(getKovoEvbChannel2Data(), adc);
  EXPECT_EQ(getKovoEvbChannel4Data(), adc + 3);
  capture.stop();
  EXPECT_EQ(lines(capture.out()),
            (std::vector<std::string>{"getKovoEvbChannelXData() - getting data for LS_HWFR ",
                                      "getKovoEvbChannelXData() - getting data for LS_HWFR "}));
  EXPECT_EQ(capture.err(), "");
}

// The line naming the hardware comes first, before the lines of the getters
// the call asks for sizes and positions; a French trace needs only the ADC
// position, so the info-size lines appear once.
TEST_F(TraceFile, HardwareLineComesBeforeTheGetterLines) {
  struct Case {
    const char* name;
    uint8_t hwType;
    const char* line;
  };
  const Case cases[] = {
      {"French", builder::kFrench, "getKovoEvbChannelXData() - getting data for LS_HWFR "},
      {"German", builder::kGerman, "getKovoEvbChannelXData() - getting data for LS_HWDU "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(traceBlock(c.hwType, 0, 0x3, {{1, 2, 3, 4}, {5, 6, 7, 8}}), 2);
    std::vector<std::string> infoLines;
    {
      CapturedOutput capture;
      getKovoEvbInfoSize();
      infoLines = lines(capture.out());
    }
    ASSERT_FALSE(infoLines.empty());
    CapturedOutput capture;
    UINT16* trace = getKovoEvbChannel2Data();
    capture.stop();
    ASSERT_NE(trace, nullptr);
    if (c.hwType != builder::kFrench) std::free(trace);
    const std::vector<std::string> out = lines(capture.out());
    ASSERT_GT(out.size(), infoLines.size());
    EXPECT_EQ(out[0], c.line);
    EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.begin() + 1 + infoLines.size()),
              infoLines);
    if (c.hwType == builder::kFrench) EXPECT_EQ(out.size(), 1 + infoLines.size());
    closeKovoEventFile();
  }
}

// A German or Dutch trace is the caller's: it survives the next event (whose
// read releases the station buffer), and two calls give two arrays.
TEST_F(TraceFile, GermanTraceOutlivesTheNextEvent) {
  const Traces first = {{0x100, 0x200, 0x300, 0x400, 0x500}};
  builder::Event one;
  one.blocks.push_back(traceBlock(builder::kGerman, 2, 0x1, first));
  builder::Event two;
  two.blocks.push_back(traceBlock(builder::kGerman, 2, 0x1, {{0xABC, 0xDEF, 0, 1, 2}}));
  open({one, two});
  CapturedOutput capture;
  UINT16* trace = getKovoEvbChannel1Data();
  UINT16* again = getKovoEvbChannel1Data();
  ASSERT_NE(trace, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(trace, again);
  ASSERT_NE(getNextKovoEvent(), nullptr);
  UINT16* next = getKovoEvbChannel1Data();
  capture.stop();
  EXPECT_EQ(copyOf(trace, 5), first[0]);
  EXPECT_EQ(copyOf(again, 5), first[0]);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next[0], 0xABC);
  std::free(trace);
  std::free(again);
  std::free(next);
}

TEST_F(TraceFile, NoTraceWithoutChannelOrBlock) {
  builder::Event empty;
  open({empty});
  CapturedOutput capture;
  EXPECT_EQ(getKovoEvbChannelXData(1), nullptr);
  capture.stop();
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");

  CapturedOutput invalid;
  EXPECT_EQ(getKovoEvbChannelXData(5), nullptr);
  EXPECT_EQ(getKovoEvbChannelXData(0), nullptr);
  EXPECT_EQ(invalid.err(),
            "getKovoEvbChannelXPresent(x) called with invalid parameter : 5, only values 1 <= x "
            "<= 4 allowed\n"
            "getKovoEvbChannelXPresent(x) called with invalid parameter : 0, only values 1 <= x "
            "<= 4 allowed\n");
}

// Never reads station blocks on demand: with the file closed there is no
// block and no read is tried.
TEST_F(TraceFile, NoReadOnDemand) {
  open(traceBlock(builder::kGerman, 0, 0x1, {{1, 2, 3, 4}}));
  closeKovoEventFile();
  CapturedOutput capture;
  EXPECT_EQ(getKovoEvbChannel1Data(), nullptr);
  capture.stop();
  EXPECT_EQ(capture.err(), "");
}

struct NoData {
  std::string name;
  uint8_t hwType;
  std::string out;
  std::string err;
};

class TraceWithoutAdcHardware : public TraceFile, public testing::WithParamInterface<NoData> {};

TEST_P(TraceWithoutAdcHardware, GivesNullWithItsLine) {
  const NoData& c = GetParam();
  builder::Block block;
  block.hwType = c.hwType;
  block.channel_mask = 0x1;
  block.tracelength = 2;
  block.adc = {1, 2, 3, 4};
  open(block, 0);
  CapturedOutput capture;
  EXPECT_EQ(getKovoEvbChannel1Data(), nullptr);
  EXPECT_EQ(capture.out(), c.out);
  EXPECT_EQ(capture.err(), c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Hardware, TraceWithoutAdcHardware,
    testing::Values(
        NoData{"Ospa", builder::kOspa,
               "getKovoEvbChannelXData() - no data for LS_OSPA, only empty "
               "EVENTBODY, please refer to channel mask before requesting data!\n",
               ""},
        NoData{"Type5", 5, "", "getKovoEvbChannelXData() - unknown hardware type : 5\n"},
        NoData{"Type0", 0, "", "getKovoEvbChannelXData() - unknown hardware type : 0\n"}),
    [](const testing::TestParamInfo<NoData>& info) { return info.param.name; });

// Blocks whose tracelength and channels claim more samples than their ADC
// data hold: the channel that fits comes back, the others are refused
// without reading past the data. Each block is the last of the event, so a
// read past its data would leave the station buffer.
struct ShortData {
  std::string name;
  uint8_t hwType;
  uint8_t hwVersion;
  uint16_t mask;
  uint16_t tracelength;
  size_t samplesStored;
  int refusedChannel;
  std::string err;
};

class TraceLongerThanData : public TraceFile, public testing::WithParamInterface<ShortData> {};

TEST_P(TraceLongerThanData, IsRefused) {
  const ShortData& c = GetParam();
  Traces stored = {std::vector<uint16_t>(c.samplesStored, 0x123)};
  builder::Block block = traceBlock(c.hwType, c.hwVersion, c.mask, stored);
  block.tracelength = c.tracelength;
  open(block);
  CapturedOutput capture;
  UINT16* refused = getKovoEvbChannelXData(c.refusedChannel);
  capture.stop();
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(capture.err(), c.err);

  // The first channel is stored whole.
  CapturedOutput quiet;
  UINT16* first = getKovoEvbChannel1Data();
  quiet.stop();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first[c.tracelength - 1], 0x123);
  if (c.hwType != builder::kFrench) std::free(first);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, TraceLongerThanData,
    testing::Values(
        // 6 samples in 10 bytes: imax 6, channel 2 would need samples 4 to 7.
        ShortData{"German", builder::kGerman, 0, 0x3, 4, 6, 2,
                  "getKovoEvbChannelXData() - ADC data of 10 bytes hold 6 samples, too few for "
                  "samples 4 to 7 of channel 2, returning NULL\n"},
        ShortData{"DutchV3", builder::kDutch, 3, 0x9, 4, 5, 4,
                  "getKovoEvbChannelXData() - ADC data of 8 bytes hold 5 samples, too few for "
                  "samples 4 to 7 of channel 4, returning NULL\n"},
        ShortData{"DutchV1", builder::kDutch, 1, 0x3, 4, 5, 2,
                  "getKovoEvbChannelXData() - ADC data of 8 bytes hold 5 samples, too few for "
                  "samples 4 to 7 of channel 2, returning NULL\n"},
        ShortData{"French", builder::kFrench, 0, 0x7, 3, 5, 2,
                  "getKovoEvbChannelXData() - ADC data of 10 bytes hold 5 samples, too few for "
                  "samples 3 to 5 of channel 2, returning NULL\n"}),
    [](const testing::TestParamInfo<ShortData>& info) { return info.param.name; });

TEST_F(TraceFile, ZeroTracelengthIsRefused) {
  for (uint8_t hwType : {builder::kGerman, builder::kDutch, builder::kFrench}) {
    builder::Block block = traceBlock(hwType, 3, 0x1, {{1, 2, 3, 4}});
    block.tracelength = 0;
    open(block);
    CapturedOutput capture;
    EXPECT_EQ(getKovoEvbChannel1Data(), nullptr) << int{hwType};
    EXPECT_EQ(capture.err(),
              "getKovoEvbChannelXData() - tracelength is 0, no samples for channel 1, returning "
              "NULL\n")
        << int{hwType};
    closeKovoEventFile();
  }
}

// The special German block stores nothing after its version word, whatever
// its header claims.
TEST_F(TraceFile, SpecialGermanBlockHasNoTrace) {
  builder::Block special = builder::specialGermanBlock();
  special.channel_mask = 0x1;
  special.tracelength = 100;
  special.headerLength = 40;
  open(special);
  CapturedOutput capture;
  EXPECT_EQ(getKovoEvbChannel1Data(), nullptr);
  capture.stop();
  EXPECT_NE(capture.err().find("too few"), std::string::npos) << capture.err();
}

// Two channels of 37 samples: the array of all samples has 2 x 74 = 148
// bytes and is reserved only while the trace lines are shown; the trace has
// 74 bytes. Each allocation fails in turn.
TEST_F(TraceFile, AllocationFailuresGiveNull) {
  const Traces traces = sampleTraces(2, 37, 0x0FFF);
  open(traceBlock(builder::kGerman, 0, 0x3, traces));
  struct Case {
    int level;
    size_t size;
    std::string err;
  };
  for (const Case& c : {Case{2, 148, "getKovoEvbChannelXData() - malloc failed for 148 bytes\n"},
                        Case{2, 74, "getKovoEvbChannelXData() - malloc failed for 37 UINT16\n"},
                        Case{0, 74, "getKovoEvbChannelXData() - malloc failed for 37 UINT16\n"}}) {
    testsupport::LogLevelScope level(c.level);
    CapturedOutput capture;
    testsupport::FailingMallocOfSize noMemory(c.size);
    UINT16* trace = getKovoEvbChannel2Data();
    capture.stop();
    EXPECT_TRUE(noMemory.failed()) << c.size;
    EXPECT_EQ(trace, nullptr) << c.size;
    EXPECT_EQ(capture.err(), c.err);
  }
  {
    // Quiet, nothing of 148 bytes is asked for.
    testsupport::LogLevelScope level(0);
    CapturedOutput capture;
    testsupport::FailingMallocOfSize noMemory(148);
    UINT16* trace = getKovoEvbChannel2Data();
    capture.stop();
    EXPECT_FALSE(noMemory.failed());
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(copyOf(trace, 37), traces[1]);
    std::free(trace);
  }
  CapturedOutput capture;
  UINT16* trace = getKovoEvbChannel2Data();
  capture.stop();
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(copyOf(trace, 37), traces[1]);
  std::free(trace);
}

// The reminder is written once per process, after the first German or Dutch
// trace, never for a French one: checked in a process of its own.
void reminderScenario(const std::string& french, const std::string& german) {
  const std::string reminder =
      "NOTE: quarvel user must free the memory the channel data pointer points to ...!!!";
  auto run = [&](const std::string& path, bool free) {
    CapturedOutput quiet;
    if (!openKovoEventFile(path.c_str())) std::exit(10);
    quiet.stop();
    CapturedOutput capture;
    UINT16* trace = getKovoEvbChannel1Data();
    capture.stop();
    if (trace == nullptr) std::exit(11);
    if (free) std::free(trace);
    closeKovoEventFile();
    return hasLine(capture.out(), reminder);
  };
  setQuarvelLoglevel(0);
  if (run(french, false)) std::exit(1);
  if (!run(german, true)) std::exit(2);
  const bool again = run(german, true);
  std::remove(french.c_str());
  std::remove(german.c_str());
  std::exit(again ? 3 : 0);
}

TEST(TraceReminder, WrittenOnceAfterTheFirstUnpackedTrace) {
  builder::TempPath french;
  builder::TempPath german;
  for (auto [path, type] : {std::pair{&french, builder::kFrench}, {&german, builder::kGerman}}) {
    builder::Event event;
    event.blocks.push_back(traceBlock(type, 0, 0x1, {{1, 2, 3, 4}}));
    builder::EventFile().add(event).writeTo(path->path());
  }
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // A fresh process: the test binary runs again for this test only.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(reminderScenario(french.path(), german.path()), testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace test_channel_traces
