#include "writer/adc_packing.h"

#include <cstddef>
#include <new>

#include "format/hardware_types.h"
#include "format/kovo_format.h"

namespace quarvel::writer {

namespace {

constexpr uint16_t kTwelveBits = 0x0FFF;

size_t sampleCount(const std::vector<Trace>& channels) {
  size_t count = 0;
  for (const Trace& trace : channels) count += trace.size();
  return count;
}

// Calls `take(sample)` for every sample of the channels in order.
template <typename Take>
void forEachSample(const std::vector<Trace>& channels, Take take) {
  for (const Trace& trace : channels) {
    for (uint16_t sample : trace) take(sample);
  }
}

// Pairs of 12-bit samples into 3 bytes each, in the byte order `Pair` gives;
// a lone last sample takes 2 bytes. `convert` maps a sample to its stored
// 12-bit value.
template <typename Convert, typename Pair, typename Lone>
bool packTwelveBitPairs(const std::vector<Trace>& channels, Bytes& out, Convert convert, Pair pair,
                        Lone lone) {
  const size_t count = sampleCount(channels);
  const size_t begin = out.size();
  try {
    out.reserve(begin + (12 * count + 7) / 8 + 1);
    bool havePending = false;
    uint16_t pending = 0;
    forEachSample(channels, [&](uint16_t sample) {
      const uint16_t value = convert(sample) & kTwelveBits;
      if (!havePending) {
        pending = value;
        havePending = true;
        return;
      }
      uint8_t bytes[3];
      pair(pending, value, bytes);
      out.insert(out.end(), bytes, bytes + 3);
      havePending = false;
    });
    if (havePending) {
      uint8_t bytes[2];
      lone(pending, bytes);
      out.insert(out.end(), bytes, bytes + 2);
    }
  } catch (const std::bad_alloc&) {
    out.resize(begin);
    return false;
  }
  return true;
}

// Little-endian 12-bit stream: sample i in bits 12i to 12i + 11, bit 0 being
// the lowest bit of the first byte.
void littleEndianPair(uint16_t first, uint16_t second, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(first & 0xFF);
  bytes[1] = static_cast<uint8_t>((first >> 8) | ((second & 0x0F) << 4));
  bytes[2] = static_cast<uint8_t>(second >> 4);
}

void littleEndianLone(uint16_t sample, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(sample & 0xFF);
  bytes[1] = static_cast<uint8_t>(sample >> 8);
}

// Big-endian 12-bit stream: each sample's most significant bit first.
void bigEndianPair(uint16_t first, uint16_t second, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(first >> 4);
  bytes[1] = static_cast<uint8_t>(((first & 0x0F) << 4) | (second >> 8));
  bytes[2] = static_cast<uint8_t>(second & 0xFF);
}

void bigEndianLone(uint16_t sample, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(sample >> 4);
  bytes[1] = static_cast<uint8_t>((sample & 0x0F) << 4);
}

uint16_t unchanged(uint16_t sample) { return sample; }

// The reader adds 0x800 to the sign-extended value, which inverts bit 11; the
// same inversion turns the offset form back into two's complement.
uint16_t offsetToTwosComplement(uint16_t sample) { return (sample & kTwelveBits) ^ 0x0800; }

}  // namespace

bool packGerman(const std::vector<Trace>& channels, Bytes& out) {
  const size_t begin = out.size();
  if (!packTwelveBitPairs(channels, out, offsetToTwosComplement, littleEndianPair,
                          littleEndianLone)) {
    return false;
  }
  // German data are read as words.
  if ((out.size() - begin) % 2 != 0) {
    try {
      out.push_back(0);
    } catch (const std::bad_alloc&) {
      out.resize(begin);
      return false;
    }
  }
  return true;
}

bool packDutchLittleEndian(const std::vector<Trace>& channels, Bytes& out) {
  return packTwelveBitPairs(channels, out, unchanged, littleEndianPair, littleEndianLone);
}

bool packDutchBigEndian(const std::vector<Trace>& channels, Bytes& out) {
  return packTwelveBitPairs(channels, out, unchanged, bigEndianPair, bigEndianLone);
}

bool packFrench(const std::vector<Trace>& channels, Bytes& out) {
  const size_t begin = out.size();
  try {
    out.reserve(begin + 2 * sampleCount(channels));
    forEachSample(channels, [&out](uint16_t sample) {
      out.push_back(static_cast<uint8_t>(sample & 0xFF));
      out.push_back(static_cast<uint8_t>(sample >> 8));
    });
  } catch (const std::bad_alloc&) {
    out.resize(begin);
    return false;
  }
  return true;
}

bool packAdc(int hwType, int hwVersion, const std::vector<Trace>& channels, Bytes& out) {
  switch (hwType) {
    case LS_HWDU:
      return packGerman(channels, out);
    case LS_HWNL:
      return quarvel::format::dutchPacksBigEndian(hwVersion) ? packDutchBigEndian(channels, out)
                                                             : packDutchLittleEndian(channels, out);
    case LS_HWFR:
      return packFrench(channels, out);
    default:
      return true;
  }
}

uint16_t adcResolution(int hwType) { return quarvel::format::adcResolutionOf(hwType); }

}  // namespace quarvel::writer
