/*
 * Encodes event files field by field in little-endian order and writes them to disk. Lengths,
 * counts and the presence of the version word are derived from the contents unless a field
 * overrides them, so a caller can also build files that contradict themselves. The derived lengths
 * must match what appendBlock and encodeEventHeader emit: a field added there has to be counted
 * here too. TempPath supplies a file name and deletes the file when it goes out of scope.
 */
#include "testing/builder/event_file_builder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace builder {

namespace {

// Shifts, not a memory copy, so the bytes are the same on any host: 0x1234 is written as 34 12.
void put16(Bytes* out, uint16_t value) {
  out->push_back(static_cast<uint8_t>(value & 0xFF));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

void put32(Bytes* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void put32(Bytes* out, int32_t value) { put32(out, static_cast<uint32_t>(value)); }

// The length must be set to 16 explicitly; an unset one does not match. Calling effectiveLength
// here instead would recurse, since it asks hasVersionWord.
bool isSpecialGerman(const Block& block) {
  return block.hwType == kGerman && block.lsid == 22 && block.hwVersion == 1 &&
         block.length.value_or(0) == 16;
}

}  // namespace

// Station in bits 0 to 7, type in 8 to 10, version in 11 to 15: lsid 22, type 2 and version 3 give
// 0x1A16. Higher bits of type and version are dropped.
uint16_t Block::lsIdWord() const {
  return static_cast<uint16_t>(lsid | ((hwType & 7) << 8) | ((hwVersion & 0x1F) << 11));
}

// An explicit writeVersion wins, then the special German block, then the rule of the hardware
// type. Without a set header length, German blocks need 12 info words for a version word and Dutch
// ones 19.
bool Block::hasVersionWord() const {
  if (writeVersion) return *writeVersion;
  if (isSpecialGerman(*this)) return true;
  const size_t words = info.size();
  switch (hwType) {
    case kGerman:
      return headerLength ? *headerLength >= 24 : 12 + words >= 24;
    case kDutch:
      return headerLength ? *headerLength >= 31 : 12 + words >= 31;
    case kFrench:
    case kOspa:
      return true;
    default:
      return false;
  }
}

uint16_t Block::effectiveHeaderLength() const {
  if (headerLength) return *headerLength;
  return static_cast<uint16_t>((hasVersionWord() ? 12 : 11) + info.size());
}

uint16_t Block::effectiveLength() const {
  if (length) return *length;
  // Rounds an odd byte count up to a whole word, matching the zero byte that appendBlock adds.
  const size_t adcWords = (adc.size() + 1) / 2;
  // Counted in 16-bit words: the fixed fields take 14, so a version word, 4 info words and 3 ADC
  // bytes give 14 + 1 + 4 + 2 = 21.
  return static_cast<uint16_t>(14 + (hasVersionWord() ? 1 : 0) + info.size() + adcWords);
}

Block specialGermanBlock(uint16_t version, uint16_t dummy) {
  Block block;
  block.hwType = kGerman;
  block.lsid = 22;
  block.hwVersion = 1;
  // 14 fixed words, the version and the dummy word. The value also makes isSpecialGerman true.
  block.length = 16;
  block.version = version;
  block.specialDummy = dummy;
  return block;
}

int32_t Event::effectiveLength() const {
  if (length) return *length;
  // The event header is eleven 32-bit fields, 44 bytes. Block lengths are in words, hence the
  // doubling: one special German block gives 44 + 32 = 76. A block's overridden length counts as
  // it stands.
  int32_t total = 44;
  for (const Block& block : blocks) total += 2 * block.effectiveLength();
  return total;
}

Bytes encodeFileHeader(const FileHeader& header) {
  Bytes out;
  put32(&out, header.length);
  put32(&out, header.run_id);
  put32(&out, header.run_mode);
  put32(&out, header.file_id);
  put32(&out, header.first_event_id);
  put32(&out, header.first_event_time);
  put32(&out, header.last_event_id);
  put32(&out, header.last_event_time);
  put32(&out, header.additional_info[0]);
  put32(&out, header.additional_info[1]);
  return out;
}

namespace {

// The encoders append to `out`, so that an event or a file is built in one buffer.
void appendBlock(const Block& block, Bytes* out) {
  put16(out, block.effectiveLength());
  put16(out, block.event_nr);
  put16(out, block.lsIdWord());
  put16(out, block.effectiveHeaderLength());
  put32(out, block.gpsSeconds);
  put32(out, block.gpsNanoseconds);
  put16(out, block.trigger_flag);
  put16(out, block.trigger_pos);
  put16(out, block.sampling_freq);
  put16(out, block.channel_mask);
  put16(out, block.ADC_resolution);
  put16(out, block.tracelength);
  if (block.hasVersionWord()) put16(out, block.version);
  // The dummy word takes the place of info and ADC data, which are not written even when set.
  if (block.specialDummy) {
    put16(out, *block.specialDummy);
    return;
  }
  for (uint16_t word : block.info) put16(out, word);
  out->insert(out->end(), block.adc.begin(), block.adc.end());
  if (block.adc.size() % 2 != 0) out->push_back(0);
}

void appendEvent(const Event& event, Bytes* out) {
  const Bytes header = encodeEventHeader(event);
  out->insert(out->end(), header.begin(), header.end());
  for (const Block& block : event.blocks) appendBlock(block, out);
}

}  // namespace

Bytes encodeBlock(const Block& block) {
  Bytes out;
  appendBlock(block, &out);
  return out;
}

Bytes encodeEventHeader(const Event& event) {
  Bytes out;
  put32(&out, event.effectiveLength());
  put32(&out, event.run_id);
  put32(&out, event.event_id);
  put32(&out, event.run_ev_id);
  put32(&out, event.first_ls_id);
  put32(&out, event.seconds);
  put32(&out, event.nanoseconds);
  // Type in the low half, version in the high half: type 1 and version 2 give 0x00020001. A given
  // typeWord replaces both.
  const uint32_t typeWord = event.typeWord.value_or(
      static_cast<uint32_t>(event.event_type) | (static_cast<uint32_t>(event.event_version) << 16));
  put32(&out, typeWord);
  put32(&out, event.additional_info[0]);
  put32(&out, event.additional_info[1]);
  put32(&out, event.lsCount.value_or(static_cast<int32_t>(event.blocks.size())));
  return out;
}

Bytes encodeEvent(const Event& event) {
  Bytes out = encodeEventHeader(event);
  for (const Block& block : event.blocks) appendBlock(block, &out);
  return out;
}

EventFile& EventFile::header(const FileHeader& header) {
  header_ = header;
  return *this;
}

EventFile& EventFile::add(const Event& event) {
  events_.push_back(event);
  return *this;
}

Bytes EventFile::bytes() const {
  Bytes out = encodeFileHeader(header_);
  for (const Event& event : events_) appendEvent(event, &out);
  return out;
}

void EventFile::writeTo(const std::string& path, std::optional<size_t> cutAt) const {
  Bytes out = bytes();
  // Only ever shortens: a cut at or beyond the end leaves the file whole.
  if (cutAt && *cutAt < out.size()) out.resize(*cutAt);
  writeBytes(path, out);
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  // Replaces existing contents, such as the empty file a TempPath has created.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) {
    std::fprintf(stderr, "builder: cannot write %s\n", path.c_str());
    std::abort();
  }
}

TempPath::TempPath(const std::string& stem) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + stem + "-XXXXXX";
  // mkstemp replaces the six X's in place, so it needs a writable, null-terminated copy of the
  // pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    std::fprintf(stderr, "builder: cannot create a temporary file from %s\n", pattern.c_str());
    std::abort();
  }
  // mkstemp has already created the file, which reserves the name; only the path is kept.
  close(fd);
  path_ = name.data();
}

TempPath::~TempPath() { std::remove(path_.c_str()); }

}  // namespace builder
