/*
 * Turns a stream of parameter bytes into an event file that is mostly well formed. Blocks are
 * drawn first, then gathered into events, then the file is serialised and at most one edit is made
 * to the finished bytes. The shared state is the read position inside the input: optional values
 * are read only when their flag bit is set, so the order of reads is the format, and the seed
 * writer has to follow it byte for byte.
 */
#include "fuzz/fuzz_api_input.h"

#include <climits>

#include "testing/builder/event_file_builder.h"
#include "testing/builder/traced_block.h"

namespace fuzzapi {

std::vector<uint8_t> Input::bytes(size_t count) {
  // Unlike the integer reads, a short input gives a shorter vector, not zero padding: with 3 bytes
  // left, a count of 5 returns 3.
  const size_t available = size_ - (at_ < size_ ? at_ : size_);
  const size_t n = count < available ? count : available;
  std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
  at_ += n;
  return out;
}

namespace {

// A value for a field of `width` bytes at the edge of what it can hold.
uint32_t edgeValue(uint8_t choice, int width) {
  static const uint32_t kValues[] = {0,      1,      2,      0x7F,       0x80,       0xFF,
                                     0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                     14,     15,     16,     44};
  const uint32_t value = kValues[choice % (sizeof(kValues) / sizeof(kValues[0]))];
  // Width 4 skips the mask because shifting a 32-bit value by 32 is undefined. Narrower fields
  // keep the low bytes, so 0x8000 becomes 0 at width 1.
  return width == 4 ? value : value & ((1u << (8 * width)) - 1);
}

// Little-endian, like setField. Neither checks bounds, so the caller must ensure that at + width
// stays within the vector.
uint32_t fieldAt(const std::vector<uint8_t>& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

void setField(std::vector<uint8_t>& bytes, size_t at, int width, uint32_t value) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

builder::Block blockFrom(Input& in, uint8_t lsid) {
  static const uint8_t kTypes[] = {builder::kGerman, builder::kDutch,    builder::kFrench,
                                   builder::kOspa,   builder::kUnknown0, 5};
  const uint8_t kind = in.u8();
  const uint8_t hwVersion = in.u8() % 32;
  const uint16_t mask = in.u8() & 0xF;
  const uint16_t samples = in.u8() % 48;
  const size_t infoWords = in.u8() % 40;
  const uint8_t flags = in.u8();
  // Kind 13 gives the special block (13 % 7 is 6), while kind 7 gives kTypes[1]. The special block
  // ignores the parameters read above, but they are consumed all the same.
  builder::Block block = kind % 7 == 6 ? builder::specialGermanBlock(in.u16(), in.u16())
                                       : builder::tracedBlock(lsid, kTypes[kind % 6], hwVersion,
                                                              mask, samples, infoWords, lsid);
  if ((flags & 1) != 0) {
    // The byte counts as signed, so 0xFF makes the stored length one less than the effective one.
    block.length = static_cast<uint16_t>(block.effectiveLength() + static_cast<int8_t>(in.u8()));
  }
  if ((flags & 2) != 0) {
    block.headerLength =
        static_cast<uint16_t>(block.effectiveHeaderLength() + static_cast<int8_t>(in.u8()));
  }
  if ((flags & 4) != 0) block.writeVersion = !block.hasVersionWord();
  if ((flags & 8) != 0) block.trigger_flag = in.u16();
  if ((flags & 16) != 0) block.lsid = in.u8();
  if ((flags & 32) != 0) block.ADC_resolution = in.u8();
  return block;
}

}  // namespace

std::vector<uint8_t> nearValidFile(Input& in) {
  builder::EventFile file;
  builder::FileHeader header;
  const uint8_t headerFlags = in.u8();
  if ((headerFlags & 1) != 0) header.run_mode = 2;
  if ((headerFlags & 2) != 0) header.length = static_cast<int32_t>(edgeValue(in.u8(), 4));
  header.first_event_id = 1;
  file.header(header);

  const int events = 1 + in.u8() % 4;
  uint8_t lsid = 1;
  for (int e = 0; e < events; ++e) {
    builder::Event event;
    event.event_id = 1 + e;
    event.run_ev_id = 1 + e;
    event.seconds = 1000 + e;
    const int blocks = in.u8() % 7;
    const uint8_t flags = in.u8();
    for (int b = 0; b < blocks; ++b) event.blocks.push_back(blockFrom(in, lsid++));
    if ((flags & 1) != 0) event.typeWord = in.u32();
    if ((flags & 2) != 0) event.length = event.effectiveLength() + static_cast<int8_t>(in.u8());
    // The remainder keeps its sign, so the count is off by -7 to 7: byte 0xF7 is -9, which gives
    // -1.
    if ((flags & 4) != 0) event.lsCount = blocks + static_cast<int8_t>(in.u8()) % 8;
    if ((flags & 8) != 0) event.seconds = static_cast<int32_t>(in.u32());
    file.add(event);
  }

  std::vector<uint8_t> bytes = file.bytes();
  const uint8_t change = in.u8();
  // Read even when the bytes stay unchanged, so what follows in the input does not move with the
  // kind of change.
  const size_t at = bytes.empty() ? 0 : in.u32() % bytes.size();
  // A change of 8 picks case 2 (8 % 6) with a width of 2 bytes.
  const int width = 1 << ((change >> 3) % 3);  // 1, 2 or 4 bytes
  const bool fieldFits = at + width <= bytes.size();
  switch (change % 6) {
    case 1:
      if (fieldFits) setField(bytes, at, width, edgeValue(in.u8(), width));
      break;
    case 2:
      if (fieldFits) {
        const int32_t delta = static_cast<int8_t>(in.u8());
        // Wraps around: a one-byte 0 shifted by -1 is stored as 0xFF.
        setField(bytes, at, width, fieldAt(bytes, at, width) + static_cast<uint32_t>(delta));
      }
      break;
    case 3:
      bytes.resize(at);
      break;
    case 4:
      if (at < bytes.size()) bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
      break;
    case 5:
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), in.u8());
      break;
    default:
      break;  // unchanged
  }
  return bytes;
}

}  // namespace fuzzapi
