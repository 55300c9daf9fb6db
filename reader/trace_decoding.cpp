// Decoders of the packed ADC samples: the scalar ones, which define the
// results, and vector ones for the bulk of a 12-bit stream, chosen at run
// time by what the processor offers.
//
// German and little-endian Dutch data are the same 12-bit stream, sample i at
// bit 12 i (German samples then have bit 11 inverted); big-endian Dutch data
// put the high bits of a sample first. Two samples fill three bytes.
#include "reader/trace_decoding_internal.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUARVEL_X86_DECODERS 1
#endif

namespace quarvel_internal {

namespace {

// Sample i of the German stream, reading no word past the ADC data. For a
// 12-bit r, (get2ComplDE(r) + 0x800) & 0xFFFF is r with bit 11 inverted.
UINT16 germanSample(const UINT16* words, long bytes, long i) {
  const long count = bytes / 2;
  const long at = 3 * (i / 4);
  unsigned raw[4];
  unpackGermanGroup(at < count ? words[at] : 0u, at + 1 < count ? words[at + 1] : 0u,
                    at + 2 < count ? words[at + 2] : 0u, raw);
  return static_cast<UINT16>(raw[i % 4] ^ 0x800);
}

// Samples [from, from + count) of the German stream; all of them lie below
// imax, so every whole group of four read here lies inside the ADC data.
void decodeGerman(const UINT16* words, long bytes, long from, long count, UINT16* out) {
  long i = from;
  const long end = from + count;
  for (; i < end && i % 4 != 0; ++i) *out++ = germanSample(words, bytes, i);
  const UINT16* w = words + 3 * (i / 4);
  for (; i + 4 <= end; i += 4, w += 3, out += 4) {
    unsigned raw[4];
    unpackGermanGroup(w[0], w[1], w[2], raw);
    for (int j = 0; j < 4; ++j) out[j] = static_cast<UINT16>(raw[j] ^ 0x800);
  }
  for (; i < end; ++i) *out++ = germanSample(words, bytes, i);
}

// Samples [from, from + count) of a Dutch stream, all below imax.
void decodeDutch(const unsigned char* bytes, bool bigEndian, long from, long count, UINT16* out) {
  long i = from;
  const long end = from + count;
  if (i < end && i % 2 != 0) *out++ = dutchSample(bytes, i++, bigEndian);
  const unsigned char* b = bytes + 3 * (i / 2);
  if (bigEndian) {
    for (; i + 2 <= end; i += 2, b += 3, out += 2) {
      out[0] = static_cast<UINT16>((b[0] << 4) | (b[1] >> 4));
      out[1] = static_cast<UINT16>(((b[1] & 0x0F) << 8) | b[2]);
    }
  } else {
    for (; i + 2 <= end; i += 2, b += 3, out += 2) {
      out[0] = static_cast<UINT16>(((b[1] & 0x0F) << 8) | b[0]);
      out[1] = static_cast<UINT16>((b[2] << 4) | (b[1] >> 4));
    }
  }
  if (i < end) *out = dutchSample(bytes, i, bigEndian);
}

}  // namespace

void unpackGermanGroup(unsigned w0, unsigned w1, unsigned w2, unsigned raw[4]) {
  raw[0] = w0 & 0x0FFF;
  raw[1] = ((w1 & 0x00FF) << 4) | ((w0 & 0xF000) >> 12);
  raw[2] = ((w2 & 0x000F) << 8) | ((w1 & 0xFF00) >> 8);
  raw[3] = (w2 & 0xFFF0) >> 4;
}

UINT16 dutchSample(const unsigned char* bytes, long i, bool bigEndian) {
  const long pair = 3 * (i / 2);
  const unsigned b1 = bytes[pair + 1];
  if (i % 2 == 0) {
    const unsigned b0 = bytes[pair];
    return static_cast<UINT16>(bigEndian ? (b0 << 4) | (b1 >> 4) : ((b1 & 0x0F) << 8) | b0);
  }
  const unsigned b2 = bytes[pair + 2];
  return static_cast<UINT16>(bigEndian ? ((b1 & 0x0F) << 8) | b2 : (b2 << 4) | (b1 >> 4));
}

namespace {

void decodeScalar(TracePacking packing, const UINT16* words, long bytes, long from, long count,
                  UINT16* out) {
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(words);
  switch (packing) {
    case TracePacking::kGerman12:
      decodeGerman(words, bytes, from, count, out);
      return;
    case TracePacking::kDutch12Little:
      decodeDutch(raw, false, from, count, out);
      return;
    case TracePacking::kDutch12Big:
      decodeDutch(raw, true, from, count, out);
      return;
    case TracePacking::kFrenchWords:
      std::memcpy(out, words + from, 2 * static_cast<size_t>(count));
      return;
    default:
      return;
  }
}

#ifdef QUARVEL_X86_DECODERS

// The vector kernels decode whole pairs of samples [i, i + 2 n) from the
// bytes of pair i / 2 on, as many as their loads allow without reading past
// `end`; they return how many samples they wrote.
//
// Each 16-bit lane j takes the two bytes that hold sample j: 3 (j / 2) and the
// next for an even j, one byte later for an odd one (swapped for big-endian
// data). An even little-endian sample is then the lane's low 12 bits, an odd
// one the lane shifted right by 4; big-endian the other way round.
struct Lanes {
  uint8_t shuffle[16];
  uint16_t keep[8];     // bits kept of the lane as loaded
  uint16_t shifted[8];  // bits kept of the lane shifted right by 4
};

constexpr Lanes kLittleEndianLanes = {{0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11},
                                      {0x0FFF, 0, 0x0FFF, 0, 0x0FFF, 0, 0x0FFF, 0},
                                      {0, 0x0FFF, 0, 0x0FFF, 0, 0x0FFF, 0, 0x0FFF}};
constexpr Lanes kBigEndianLanes = {{1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10},
                                   {0, 0x0FFF, 0, 0x0FFF, 0, 0x0FFF, 0, 0x0FFF},
                                   {0x0FFF, 0, 0x0FFF, 0, 0x0FFF, 0, 0x0FFF, 0}};

__attribute__((target("ssse3"))) long unpack12Ssse3(const uint8_t* b, const uint8_t* end,
                                                    long samples, const Lanes& lanes, uint16_t flip,
                                                    uint16_t* out) {
  const __m128i shuffle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.shuffle));
  const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.keep));
  const __m128i shifted = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.shifted));
  const __m128i x = _mm_set1_epi16(static_cast<short>(flip));
  long done = 0;
  // 8 samples from 12 bytes, loaded as 16.
  for (; done + 8 <= samples && end - b >= 16; done += 8, b += 12, out += 8) {
    const __m128i w =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), shuffle);
    const __m128i v =
        _mm_or_si128(_mm_and_si128(w, keep), _mm_and_si128(_mm_srli_epi16(w, 4), shifted));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_xor_si128(v, x));
  }
  return done;
}

__attribute__((target("avx2"))) long unpack12Avx2(const uint8_t* b, const uint8_t* end,
                                                  long samples, const Lanes& lanes, uint16_t flip,
                                                  uint16_t* out) {
  const __m256i shuffle =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.shuffle)));
  const __m256i keep =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.keep)));
  const __m256i shifted =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.shifted)));
  const __m256i x = _mm256_set1_epi16(static_cast<short>(flip));
  long done = 0;
  // 16 samples from 24 bytes, loaded as two overlapping 16-byte halves.
  for (; done + 16 <= samples && end - b >= 28; done += 16, b += 24, out += 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 12));
    const __m256i w =
        _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), shuffle);
    const __m256i v = _mm256_or_si256(_mm256_and_si256(w, keep),
                                      _mm256_and_si256(_mm256_srli_epi16(w, 4), shifted));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_xor_si256(v, x));
  }
  return done + unpack12Ssse3(b, end, samples - done, lanes, flip, out);
}

#endif  // QUARVEL_X86_DECODERS

// A 12-bit packing through a vector kernel: a lone first sample and the
// samples the kernel leaves are decoded by the scalar decoder.
void decodeVector(DecoderIsa isa, TracePacking packing, const UINT16* words, long bytes, long from,
                  long count, UINT16* out) {
#ifdef QUARVEL_X86_DECODERS
  long i = from;
  const long end = from + count;
  if (i < end && i % 2 != 0) {
    decodeScalar(packing, words, bytes, i, 1, out++);
    ++i;
  }
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(words);
  const Lanes& lanes = packing == TracePacking::kDutch12Big ? kBigEndianLanes : kLittleEndianLanes;
  const uint16_t flip = packing == TracePacking::kGerman12 ? 0x0800 : 0;
  const long done = isa == DecoderIsa::kAvx2
                        ? unpack12Avx2(raw + 3 * (i / 2), raw + bytes, end - i, lanes, flip, out)
                        : unpack12Ssse3(raw + 3 * (i / 2), raw + bytes, end - i, lanes, flip, out);
  if (i + done < end) decodeScalar(packing, words, bytes, i + done, end - i - done, out + done);
#else
  (void)isa;
  decodeScalar(packing, words, bytes, from, count, out);
#endif
}

DecoderIsa detectBestIsa() {
#ifdef QUARVEL_X86_DECODERS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return DecoderIsa::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return DecoderIsa::kSsse3;
#endif
  return DecoderIsa::kScalar;
}

}  // namespace

bool decoderIsaAvailable(DecoderIsa isa) {
  switch (isa) {
    case DecoderIsa::kScalar:
      return true;
    case DecoderIsa::kSsse3:
      return bestDecoderIsa() != DecoderIsa::kScalar;
    case DecoderIsa::kAvx2:
      return bestDecoderIsa() == DecoderIsa::kAvx2;
  }
  return false;
}

DecoderIsa bestDecoderIsa() {
  static const DecoderIsa best = detectBestIsa();
  return best;
}

const char* decoderIsaName(DecoderIsa isa) {
  switch (isa) {
    case DecoderIsa::kScalar:
      return "scalar";
    case DecoderIsa::kSsse3:
      return "ssse3";
    case DecoderIsa::kAvx2:
      return "avx2";
  }
  return "?";
}

void decodeSamplesWith(DecoderIsa isa, TracePacking packing, const UINT16* words, long bytes,
                       long from, long count, UINT16* out) {
  const bool twelveBits = packing == TracePacking::kGerman12 ||
                          packing == TracePacking::kDutch12Little ||
                          packing == TracePacking::kDutch12Big;
  if (isa == DecoderIsa::kScalar || !twelveBits) {
    decodeScalar(packing, words, bytes, from, count, out);
  } else {
    decodeVector(isa, packing, words, bytes, from, count, out);
  }
}

void decodeSamples(TracePacking packing, const UINT16* words, long bytes, long from, long count,
                   UINT16* out) {
  decodeSamplesWith(bestDecoderIsa(), packing, words, bytes, from, count, out);
}

}  // namespace quarvel_internal
