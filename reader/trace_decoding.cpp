// Scalar decoders of the packed ADC samples.
#include "reader/trace_decoding_internal.h"

#include <cstring>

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

void decodeSamples(TracePacking packing, const UINT16* words, long bytes, long from, long count,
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

}  // namespace quarvel_internal
