#include "tests/builder/adc_packing.h"

#include <cstddef>

namespace builder {

namespace {

constexpr uint16_t kTwelveBits = 0x0FFF;

// Sample i takes bits 12i to 12i + 11 of one little-endian bit sequence
// (bit 0 is the lowest bit of the first byte); `bytes` bytes are written.
Bytes littleEndianStream(const std::vector<uint16_t>& samples, size_t bytes) {
  Bytes out(bytes, 0);
  for (size_t i = 0; i < samples.size(); ++i) {
    const uint16_t value = samples[i] & kTwelveBits;
    for (size_t bit = 0; bit < 12; ++bit) {
      if ((value >> bit) & 1) {
        const size_t position = 12 * i + bit;
        out[position / 8] |= static_cast<uint8_t>(1u << (position % 8));
      }
    }
  }
  return out;
}

// Sample i takes bits 12i to 12i + 11 of one big-endian bit sequence (bit 0
// is the highest bit of the first byte), its most significant bit first.
Bytes bigEndianStream(const std::vector<uint16_t>& samples, size_t bytes) {
  Bytes out(bytes, 0);
  for (size_t i = 0; i < samples.size(); ++i) {
    const uint16_t value = samples[i] & kTwelveBits;
    for (size_t bit = 0; bit < 12; ++bit) {
      if ((value >> (11 - bit)) & 1) {
        const size_t position = 12 * i + bit;
        out[position / 8] |= static_cast<uint8_t>(0x80u >> (position % 8));
      }
    }
  }
  return out;
}

// Bytes that hold `count` 12-bit samples, the last byte partly used.
size_t twelveBitBytes(size_t count) { return (12 * count + 7) / 8; }

}  // namespace

std::vector<uint16_t> concatenate(const Traces& channels) {
  std::vector<uint16_t> samples;
  for (const std::vector<uint16_t>& trace : channels) {
    samples.insert(samples.end(), trace.begin(), trace.end());
  }
  return samples;
}

Bytes packGerman(const Traces& channels) {
  std::vector<uint16_t> raw = concatenate(channels);
  // Offset form back to two's complement: s - 2048 for s >= 2048, else s + 2048.
  for (uint16_t& sample : raw) {
    const uint16_t s = sample & kTwelveBits;
    sample = s >= 2048 ? static_cast<uint16_t>(s - 2048) : static_cast<uint16_t>(s + 2048);
  }
  const size_t words = (twelveBitBytes(raw.size()) + 1) / 2;
  return littleEndianStream(raw, 2 * words);
}

Bytes packDutchLittleEndian(const Traces& channels) {
  const std::vector<uint16_t> samples = concatenate(channels);
  return littleEndianStream(samples, twelveBitBytes(samples.size()));
}

Bytes packDutchBigEndian(const Traces& channels) {
  const std::vector<uint16_t> samples = concatenate(channels);
  return bigEndianStream(samples, twelveBitBytes(samples.size()));
}

Bytes packDutch(const Traces& channels, uint8_t hwVersion) {
  return hwVersion >= 3 ? packDutchLittleEndian(channels) : packDutchBigEndian(channels);
}

Bytes packFrench(const Traces& channels) {
  Bytes out;
  for (uint16_t sample : concatenate(channels)) {
    out.push_back(static_cast<uint8_t>(sample & 0xFF));
    out.push_back(static_cast<uint8_t>(sample >> 8));
  }
  return out;
}

Bytes packAdc(uint8_t hwType, uint8_t hwVersion, const Traces& channels) {
  switch (hwType) {
    case kGerman:
      return packGerman(channels);
    case kDutch:
      return packDutch(channels, hwVersion);
    case kFrench:
      return packFrench(channels);
    default:
      return {};
  }
}

uint16_t adcResolution(uint8_t hwType) { return hwType == kFrench ? 16 : 12; }

}  // namespace builder
