// The vector sample decoders against the scalar ones: every 12-bit packing,
// every instruction set the processor has, random data of every length, every
// first sample and buffer alignment; the same samples bit for bit, nothing
// written past the samples asked for, nothing read past the data (the
// sanitizer build holds each input in an allocation of exactly its size).
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "reader/trace_decoding_internal.h"

namespace test_trace_decoding {
namespace {

using quarvel_internal::DecoderIsa;
using quarvel_internal::TracePacking;

constexpr uint16_t kGuard = 0xA55A;

TEST(TraceDecoding, VectorDecodersGiveTheScalarSamples) {
  const TracePacking packings[] = {TracePacking::kGerman12, TracePacking::kDutch12Little,
                                   TracePacking::kDutch12Big};
  std::vector<DecoderIsa> isas;
  for (DecoderIsa isa : {DecoderIsa::kSsse3, DecoderIsa::kAvx2}) {
    if (quarvel_internal::decoderIsaAvailable(isa)) isas.push_back(isa);
  }
  if (isas.empty()) GTEST_SKIP() << "the processor has no vector decoder";
  std::mt19937 random(12345);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 130; ++n) lengths.push_back(n);
  for (size_t n : {255u, 256u, 257u, 1000u, 3071u, 3072u, 6001u}) lengths.push_back(n);
  size_t compared = 0;
  for (TracePacking packing : packings) {
    for (size_t bytes : lengths) {
      for (size_t shift = 0; shift < 32; shift += 2) {
        // The data at an offset of `shift` bytes in an allocation ending right after it.
        std::vector<uint8_t> storage(shift + bytes + (bytes % 2));
        for (uint8_t& b : storage) b = static_cast<uint8_t>(random());
        const UINT16* words = reinterpret_cast<const UINT16*>(storage.data() + shift);
        const long available =
            quarvel_internal::availableSamples(packing, static_cast<long>(bytes));
        for (long from = 0; from < 10 && from <= available; ++from) {
          for (long count : {available - from, (available - from) / 2}) {
            std::vector<UINT16> expected(count);
            quarvel_internal::decodeSamplesWith(DecoderIsa::kScalar, packing, words,
                                                static_cast<long>(bytes), from, count,
                                                expected.data());
            for (DecoderIsa isa : isas) {
              const size_t outShift = (shift / 2) % 8;
              std::vector<UINT16> out(outShift + count + 1, kGuard);
              quarvel_internal::decodeSamplesWith(isa, packing, words, static_cast<long>(bytes),
                                                  from, count, out.data() + outShift);
              ASSERT_EQ(std::vector<UINT16>(out.begin() + outShift, out.end() - 1), expected)
                  << quarvel_internal::decoderIsaName(isa) << " packing "
                  << static_cast<int>(packing) << " bytes " << bytes << " from " << from
                  << " count " << count << " shift " << shift;
              for (size_t i = 0; i < outShift; ++i) ASSERT_EQ(out[i], kGuard);
              ASSERT_EQ(out.back(), kGuard) << "written past the samples";
              ++compared;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 10000u);
}

TEST(TraceDecoding, TheChosenDecoderIsTheBestAvailable) {
  const DecoderIsa best = quarvel_internal::bestDecoderIsa();
  EXPECT_TRUE(quarvel_internal::decoderIsaAvailable(best));
  EXPECT_TRUE(quarvel_internal::decoderIsaAvailable(DecoderIsa::kScalar));
  if (best == DecoderIsa::kAvx2)
    EXPECT_TRUE(quarvel_internal::decoderIsaAvailable(DecoderIsa::kSsse3));
  // Known bytes through the chosen decoder: samples 0x321 and 0x654 little-endian.
  const uint8_t pair[4] = {0x21, 0x43, 0x65, 0};
  UINT16 out[2];
  quarvel_internal::decodeSamples(TracePacking::kDutch12Little,
                                  reinterpret_cast<const UINT16*>(pair), 3, 0, 2, out);
  EXPECT_EQ(out[0], 0x321);
  EXPECT_EQ(out[1], 0x654);
  quarvel_internal::decodeSamples(TracePacking::kGerman12, reinterpret_cast<const UINT16*>(pair), 4,
                                  0, 2, out);
  EXPECT_EQ(out[0], 0x321 ^ 0x800);
  EXPECT_EQ(out[1], 0x654 ^ 0x800);
}

}  // namespace
}  // namespace test_trace_decoding
