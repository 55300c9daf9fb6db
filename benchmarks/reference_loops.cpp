/*
 * Reads and unpacks run files with plain code that does not use the library, as a yardstick for
 * its speed and results. unpackEveryTrace() steps through a file already in memory, while
 * streamEveryTrace() reads one event at a time; both hand each event to unpackEvent(), which finds
 * the ADC data of every block and picks the unpacking for its hardware type. readWholeFile() and
 * freadLoop() only read. Buffers belong to the caller and only grow, so they can be reused between
 * calls.
 */
#include "benchmarks/reference_loops.h"

#include <cstdio>
#include <cstring>

namespace bench {

namespace {

constexpr size_t kFileHeaderBytes = 40;
constexpr size_t kEventHeaderBytes = 44;
constexpr size_t kFixedBlockBytes = 28;  // the 14 fixed words in the file

// Puts the low byte first whatever the host's byte order: 0x34, 0x12 gives 0x1234.
uint16_t word16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// memcpy() allows any alignment; the value is taken in the host's byte order.
int32_t word32(const unsigned char* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof(value));
  return static_cast<int32_t>(value);
}

// Tells whether one more word follows the 28 fixed bytes. Bits 8 to 10 of `lsId` hold the hardware
// type. The first test is an exception that ignores `headerLength`: `lsId` 0x0B16 has type 3, low
// byte 22 and upper bits 1, so with length 16 it has the word.
bool hasVersionWord(uint16_t lsId, uint16_t length, uint16_t headerLength) {
  const int type = (lsId >> 8) & 7;
  if (type == 3 && length == 16 && (lsId & 0xFF) == 22 && (lsId >> 11) == 1) return true;
  switch (type) {
    case 3:
      return headerLength >= 24;
    case 1:
      return headerLength >= 31;
    case 2:
    case 7:
      return true;
    default:
      return false;
  }
}

// German: 4 samples in every 3 little-endian words, two's complement turned
// into offset form by inverting bit 11.
size_t unpackGerman(const unsigned char* adc, size_t bytes, uint16_t* out) {
  // A remainder of fewer than 6 bytes is dropped. Inverting bit 11 maps 0 to 2048 and -1 (0xFFF)
  // to 2047.
  const size_t groups = bytes / 6;
  for (size_t g = 0; g < groups; ++g) {
    const unsigned w0 = word16(adc + 6 * g);
    const unsigned w1 = word16(adc + 6 * g + 2);
    const unsigned w2 = word16(adc + 6 * g + 4);
    out[4 * g] = static_cast<uint16_t>((w0 & 0x0FFF) ^ 0x800);
    // This sample straddles two words: its low 4 bits are the top of w0, its high 8 bits the low
    // byte of w1.
    out[4 * g + 1] = static_cast<uint16_t>((((w1 & 0x00FF) << 4) | (w0 >> 12)) ^ 0x800);
    out[4 * g + 2] = static_cast<uint16_t>((((w2 & 0x000F) << 8) | (w1 >> 8)) ^ 0x800);
    out[4 * g + 3] = static_cast<uint16_t>((w2 >> 4) ^ 0x800);
  }
  return 4 * groups;
}

// Dutch from version 3 on: 2 samples in every 3 bytes, little-endian.
size_t unpackDutch(const unsigned char* adc, size_t bytes, uint16_t* out) {
  // For example, the bytes 0x34, 0x12, 0x56 give the samples 0x234 and 0x561.
  const size_t pairs = bytes / 3;
  for (size_t j = 0; j < pairs; ++j) {
    const unsigned b0 = adc[3 * j];
    const unsigned b1 = adc[3 * j + 1];
    const unsigned b2 = adc[3 * j + 2];
    out[2 * j] = static_cast<uint16_t>(((b1 & 0x0F) << 8) | b0);
    out[2 * j + 1] = static_cast<uint16_t>((b2 << 4) | (b1 >> 4));
  }
  return 2 * pairs;
}

// French: one little-endian word per sample.
size_t unpackFrench(const unsigned char* adc, size_t bytes, uint16_t* out) {
  const size_t words = bytes / 2;
  for (size_t i = 0; i < words; ++i) out[i] = word16(adc + 2 * i);
  return words;
}

}  // namespace

size_t readWholeFile(const std::string& path, std::vector<unsigned char>* buffer) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  if (size <= 0) {
    std::fclose(file);
    return 0;
  }
  // The buffer may be longer than the file, so callers must use the returned size and not
  // buffer->size().
  if (buffer->size() < static_cast<size_t>(size)) buffer->resize(static_cast<size_t>(size));
  const size_t got = std::fread(buffer->data(), 1, static_cast<size_t>(size), file);
  std::fclose(file);
  return got;
}

namespace {

// Unpacks every channel of the event at `bytes` (its blocks up to `end`)
// into `out`; with `checksum`, also sums the samples.
void unpackEvent(const unsigned char* bytes, const unsigned char* end, uint16_t* out, bool checksum,
                 ReferenceTotals* totals) {
  const int32_t lsCount = word32(bytes + 40);
  const unsigned char* b = bytes + kEventHeaderBytes;
  for (int32_t i = 0; i < lsCount && b + kFixedBlockBytes <= end; ++i) {
    const uint16_t length = word16(b);
    const uint16_t lsId = word16(b + 4);
    const uint16_t headerLength = word16(b + 6);
    const uint16_t mask = word16(b + 22);
    const bool version = hasVersionWord(lsId, length, headerLength);
    const size_t fixed = kFixedBlockBytes + (version ? 2 : 0);
    // Bytes between the fixed part and the ADC data. The version word moves 2 bytes from here to
    // `fixed`, so the data starts at 2 * headerLength + 6 either way: a header length of 24 gives
    // 30 + 24 or 28 + 26, both 54.
    const long info = 2L * headerLength - 24 + (version ? 0 : 2);
    const long adcBytes = 2L * length - static_cast<long>(fixed) - info;
    const unsigned char* block = b;
    // Advances before the checks, so that `continue` moves on to the next block. It also lets `b >
    // end` catch a block that reaches past its event.
    b += 2 * static_cast<size_t>(length);
    if ((mask & 0xF) == 0 || info < 0 || adcBytes <= 0 || b > end) continue;
    const unsigned char* adc = block + fixed + static_cast<size_t>(info);
    size_t samples = 0;
    switch ((lsId >> 8) & 7) {
      case 3:
        samples = unpackGerman(adc, static_cast<size_t>(adcBytes), out);
        break;
      case 1:
        samples = unpackDutch(adc, static_cast<size_t>(adcBytes), out);
        break;
      case 2:
        samples = unpackFrench(adc, static_cast<size_t>(adcBytes), out);
        break;
      default:
        break;
    }
    totals->samples += samples;
    if (checksum) {
      for (size_t s = 0; s < samples; ++s) totals->checksum += out[s];
    }
  }
  ++totals->events;
}

// Room for the samples of the longest block a length word can describe.
uint16_t* samplesRoom(std::vector<uint16_t>* scratch) {
  // A length of 65535 words is 131070 bytes, which at 1.5 bytes per sample is at most 87380
  // samples, below the 131072 reserved.
  if (scratch->size() < (1u << 17)) scratch->resize(1u << 17);
  return scratch->data();
}

}  // namespace

ReferenceTotals unpackEveryTrace(const unsigned char* bytes, size_t size,
                                 std::vector<uint16_t>* scratch, bool checksum) {
  ReferenceTotals totals;
  uint16_t* out = samplesRoom(scratch);
  size_t at = kFileHeaderBytes;
  while (at + kEventHeaderBytes <= size) {
    const size_t eventEnd = at + static_cast<size_t>(word32(bytes + at));
    // Stops at an event that is cut off, and at a length of zero or less, which would keep the
    // loop from moving forward.
    if (eventEnd > size || eventEnd <= at) break;
    unpackEvent(bytes + at, bytes + eventEnd, out, checksum, &totals);
    at = eventEnd;
  }
  return totals;
}

ReferenceTotals streamEveryTrace(const std::string& path, std::vector<unsigned char>* event,
                                 std::vector<uint16_t>* scratch) {
  ReferenceTotals totals;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return totals;
  uint16_t* out = samplesRoom(scratch);
  unsigned char header[kFileHeaderBytes];
  if (std::fread(header, 1, sizeof(header), file) == sizeof(header)) {
    for (;;) {
      if (event->size() < kEventHeaderBytes) event->resize(kEventHeaderBytes);
      if (std::fread(event->data(), 1, kEventHeaderBytes, file) != kEventHeaderBytes) break;
      const int32_t length = word32(event->data());
      // A length below the 44 header bytes would make `rest` wrap around to a huge value.
      if (length < static_cast<int32_t>(kEventHeaderBytes)) break;
      if (event->size() < static_cast<size_t>(length)) event->resize(static_cast<size_t>(length));
      const size_t rest = static_cast<size_t>(length) - kEventHeaderBytes;
      if (std::fread(event->data() + kEventHeaderBytes, 1, rest, file) != rest) break;
      // The end comes from this event's length, because the buffer may still hold the tail of a
      // longer event before it.
      unpackEvent(event->data(), event->data() + length, out, true, &totals);
    }
  }
  std::fclose(file);
  return totals;
}

uint64_t freadLoop(const std::string& path, std::vector<unsigned char>* buffer) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  constexpr size_t kPiece = size_t{1} << 20;
  if (buffer->size() < kPiece) buffer->resize(kPiece);
  uint64_t total = 0;
  // A short last piece is counted too; the loop ends when fread() returns 0.
  for (size_t got; (got = std::fread(buffer->data(), 1, kPiece, file)) > 0;) total += got;
  std::fclose(file);
  return total;
}

}  // namespace bench
