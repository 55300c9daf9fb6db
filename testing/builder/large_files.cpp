/*
 * Produces test files through one checked, buffered output stream and reads pieces of them back.
 * Both event writers send the encoded file header first, then record the running byte count ahead
 * of each event, so offsets are measured from the start of the file. The stream is closed as the
 * writing function returns, and the file is complete only then.
 */
#include "testing/builder/large_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace builder {

namespace {

// Output through one stdio stream with a large buffer, aborting on any
// failure: a test must never run on a file that was only partly written.
class Output {
 public:
  explicit Output(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) fail();
    // Must come before the first write on the stream. The null pointer leaves the allocation of
    // the 1 MiB buffer to stdio.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  }
  // Closing flushes what is still buffered, so a write error may show up only here.
  ~Output() {
    if (std::fclose(file_) != 0) fail();
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Counts bytes handed to stdio, flushed or not, so written() is the file offset of the next
  // byte.
  void write(const uint8_t* bytes, size_t count) {
    if (count != 0 && std::fwrite(bytes, 1, count, file_) != count) fail();
    written_ += count;
  }
  void write(const Bytes& bytes) { write(bytes.data(), bytes.size()); }
  uint64_t written() const { return written_; }

 private:
  [[noreturn]] void fail() const {
    std::fprintf(stderr, "builder: cannot write %s\n", path_.c_str());
    std::abort();
  }

  std::string path_;
  FILE* file_;
  uint64_t written_ = 0;
};

void patch32(Bytes* bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Bits above the lowest four are ignored: 0x15 counts as 2.
int popcount4(uint16_t mask) {
  int count = 0;
  for (int bit = 0; bit < 4; ++bit) count += (mask >> bit) & 1;
  return count;
}

}  // namespace

Block adcBlock(uint8_t lsid, uint16_t channelMask, uint16_t tracelength, uint16_t resolution,
               uint32_t seed) {
  Block block;
  block.lsid = lsid;
  block.hwType = kGerman;
  block.channel_mask = channelMask;
  block.tracelength = tracelength;
  block.ADC_resolution = resolution;
  block.event_nr = static_cast<uint16_t>(seed);
  block.gpsSeconds = seed;
  block.gpsNanoseconds = seed * 7u;
  block.version = 1;
  block.info.assign(12, 0);
  for (size_t i = 0; i < block.info.size(); ++i) block.info[i] = static_cast<uint16_t>(seed + i);
  // Multiplies before dividing: mask 0x5, 1000 samples and 12 bits give 2 * 1000 * 12 / 8 = 3000
  // bytes. A partial last byte is dropped.
  const size_t adcBytes =
      static_cast<size_t>(popcount4(channelMask)) * tracelength * resolution / 8;
  block.adc.resize(adcBytes);
  // A xorshift generator, repeatable for a given seed. Zero would stay zero forever, so the added
  // 1 matters for seed 0: the state goes from 1 to 0x42021 and the first byte is 0x21.
  uint32_t state = seed * 2654435761u + 1u;
  for (uint8_t& byte : block.adc) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state);
  }
  return block;
}

FileLayout writeEventStream(const std::string& path, const FileHeader& header, size_t count,
                            const std::function<Event(size_t)>& eventAt) {
  FileLayout layout;
  layout.eventOffset.reserve(count);
  layout.eventLength.reserve(count);
  Output out(path);
  out.write(encodeFileHeader(header));
  for (size_t i = 0; i < count; ++i) {
    const Bytes event = encodeEvent(eventAt(i));
    // Taken before the write, while the count still points at the event's first byte.
    layout.eventOffset.push_back(out.written());
    layout.eventLength.push_back(static_cast<uint32_t>(event.size()));
    out.write(event);
  }
  layout.size = out.written();
  return layout;
}

FileLayout writeRepeatedEvents(const std::string& path, const FileHeader& header,
                               const Event& shape, size_t count) {
  FileLayout layout;
  layout.eventOffset.reserve(count);
  layout.eventLength.reserve(count);
  // The loop patches this one buffer in place, so the copies share one length and differ only in
  // the two ids.
  Bytes event = encodeEvent(shape);
  Output out(path);
  out.write(encodeFileHeader(header));
  for (size_t i = 0; i < count; ++i) {
    // event_id at offset 8 and run_ev_id at offset 12 of the event header.
    patch32(&event, 8, static_cast<uint32_t>(shape.event_id) + static_cast<uint32_t>(i));
    patch32(&event, 12, static_cast<uint32_t>(shape.run_ev_id) + static_cast<uint32_t>(i));
    layout.eventOffset.push_back(out.written());
    layout.eventLength.push_back(static_cast<uint32_t>(event.size()));
    out.write(event);
  }
  layout.size = out.written();
  return layout;
}

// Offset 0 gives 0, offset 1 gives 131, and offset 256 gives 1, from the first shift alone.
uint8_t patternByte(uint64_t offset) {
  // Differs between neighbouring bytes and between offsets 256 apart, so a
  // byte delivered from the wrong place is noticed.
  return static_cast<uint8_t>((offset * 131u) ^ (offset >> 8) ^ (offset >> 16) ^ (offset >> 24));
}

void writePatternFile(const std::string& path, uint64_t size) {
  Output out(path);
  Bytes chunk(1 << 16);
  for (uint64_t at = 0; at < size; at += chunk.size()) {
    // The last chunk may be partial: 70000 bytes are written as 65536 and then 4464.
    const size_t n = static_cast<size_t>(size - at < chunk.size() ? size - at : chunk.size());
    for (size_t i = 0; i < n; ++i) chunk[i] = patternByte(at + i);
    out.write(chunk.data(), n);
  }
}

// Returns fewer bytes than asked when the file ends early, and none when it cannot be opened, so
// callers should check the size.
Bytes readFileBytes(const std::string& path, uint64_t offset, size_t count) {
  Bytes bytes(count);
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  size_t got = 0;
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0) {
    got = std::fread(bytes.data(), 1, count, file);
  }
  std::fclose(file);
  bytes.resize(got);
  return bytes;
}

int64_t fileSize(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

}  // namespace builder
