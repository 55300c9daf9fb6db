// The test builder's ADC packing against byte sequences worked out by hand
// from the format description.
#include <gtest/gtest.h>

#include <string>

#include "testing/builder/adc_packing.h"

namespace test_adc_packing {
namespace {

struct PackingCase {
  std::string name;
  builder::Bytes (*pack)(const builder::Traces&);
  builder::Traces channels;
  builder::Bytes expected;
};

builder::Bytes packDutchVersion2(const builder::Traces& channels) {
  return builder::packDutch(channels, 2);
}
builder::Bytes packDutchVersion3(const builder::Traces& channels) {
  return builder::packDutch(channels, 3);
}

class AdcPacking : public testing::TestWithParam<PackingCase> {};

TEST_P(AdcPacking, GivesTheHandWrittenBytes) {
  const PackingCase& c = GetParam();
  EXPECT_EQ(c.pack(c.channels), c.expected);
}

// German: samples in offset form; raw = bit 11 inverted. Group words
// w0 = r0 | r1 << 12, w1 = r1 >> 4 | r2 << 8, w2 = r2 >> 8 | r3 << 4.
// Dutch: pairs of samples in 3 bytes, little-endian from version 3 on,
// big-endian before.
INSTANTIATE_TEST_SUITE_P(
    Builder, AdcPacking,
    testing::Values(
        // raw 0x801 0x003 0x00F 0x7FF -> words 0x3801 0x0F00 0x7FF0
        PackingCase{"GermanOneGroup",
                    builder::packGerman,
                    {{0x001, 0x803, 0x80F, 0xFFF}},
                    {0x01, 0x38, 0x00, 0x0F, 0xF0, 0x7F}},
        // raw 0x000 0x800 0x7FF 0xFFF | 0x1AB -> 0x0000 0xFF80 0xFFF7 0x01AB
        PackingCase{"GermanTwoChannelsIncompleteGroup",
                    builder::packGerman,
                    {{0x800, 0x000, 0xFFF}, {0x7FF, 0x9AB}},
                    {0x00, 0x00, 0x80, 0xFF, 0xF7, 0xFF, 0xAB, 0x01}},
        PackingCase{"GermanOneSampleTakesAWord", builder::packGerman, {{0x800}}, {0x00, 0x00}},
        PackingCase{"DutchLittleEndianPair",
                    builder::packDutchLittleEndian,
                    {{0x123, 0x564}},
                    {0x23, 0x41, 0x56}},
        PackingCase{"DutchVersion3OddCount",
                    packDutchVersion3,
                    {{0x123}, {0x564, 0xABC}},
                    {0x23, 0x41, 0x56, 0xBC, 0x0A}},
        PackingCase{"DutchBigEndianPair",
                    builder::packDutchBigEndian,
                    {{0x234, 0x156}},
                    {0x23, 0x41, 0x56}},
        PackingCase{"DutchVersion2OddCount",
                    packDutchVersion2,
                    {{0x234, 0x156, 0xABC}},
                    {0x23, 0x41, 0x56, 0xAB, 0xC0}},
        PackingCase{"French",
                    builder::packFrench,
                    {{0x1234}, {0xFFFF, 0x0001}},
                    {0x34, 0x12, 0xFF, 0xFF, 0x01, 0x00}}),
    [](const testing::TestParamInfo<PackingCase>& info) { return info.param.name; });

TEST(AdcPackingDispatch, FollowsHardwareTypeAndVersion) {
  const builder::Traces traces{{0x123, 0x564}};
  EXPECT_EQ(builder::packAdc(builder::kGerman, 0, traces), builder::packGerman(traces));
  EXPECT_EQ(builder::packAdc(builder::kDutch, 2, traces), builder::packDutchBigEndian(traces));
  EXPECT_EQ(builder::packAdc(builder::kDutch, 3, traces), builder::packDutchLittleEndian(traces));
  EXPECT_EQ(builder::packAdc(builder::kFrench, 0, traces), builder::packFrench(traces));
  EXPECT_TRUE(builder::packAdc(builder::kOspa, 0, traces).empty());
  EXPECT_TRUE(builder::packAdc(5, 0, traces).empty());
  EXPECT_EQ(builder::adcResolution(builder::kFrench), 16);
  EXPECT_EQ(builder::adcResolution(builder::kGerman), 12);
}

}  // namespace
}  // namespace test_adc_packing
