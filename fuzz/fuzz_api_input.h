// The input of fuzz_api, shared by the target and the writer of its seeds:
//   mode byte      bit 0 set: structured, else raw
//   raw            file length (16 bits, little-endian), then the file bytes
//   structured     parameters of a near-valid file (see nearValidFile)
//   log byte       level (bits 0-1), time prefix off (bit 2), buffered I/O
//                  (bit 3), no reading on open (bit 4), consistency switch
//                  (bit 5)
//   operations     an Op byte each, followed by the bytes it consumes
// Every read past the end gives zeros, so any input is a valid one.
#ifndef QUARVEL_FUZZ_FUZZ_API_INPUT_H
#define QUARVEL_FUZZ_FUZZ_API_INPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzapi {

enum class Op : uint8_t {
  kOpen,  // flags: buffered (bit 0), read on open (bit 1), path (bits 2-4)
  kClose,
  kIoMode,        // buffered (bit 0), also while a file is open
  kAutoRead,      // read on open (bit 0)
  kRead,          // file header, event header, blocks, event, first event, free blocks
  kWalk,          // 1 to 8 next events
  kSelect,        // first, next, by index, by identifier, index of identifier
  kBlockGetters,  // every getter of the selected block
  kChannels,      // presence and thresholds of channel -1 to 6
  kTrace,         // trace of channel -1 to 5, kept when it is the program's
  kKeptTraces,    // touch the kept traces; free them (bit 0)
  kEventGetters,  // event-header and file-header getters
  kDumps,
  kConsistency,
  kExtraction,  // init (to a file, /dev/full, bad names), extract, close
  kEventNew,    // a KovoEvent in one of three slots, by any constructor
  kEventCopy,   // copy construction or assignment between slots
  kWriteLSData,
  kRemoveLS,
  kEventFields,  // header fields written through getEvent()
  kLogLevel,
  kLogSettings,
  kLogLines,
  kFileNames,
  kMisc,
  kCount
};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }
  // Up to `count` bytes, fewer where the input ends.
  std::vector<uint8_t> bytes(size_t count);
  // The raw file: its length, then its bytes.
  std::vector<uint8_t> rawFile() { return bytes(u16()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Parameters become a file through the project's builder: a file header,
// 1 to 4 events of 0 to 6 station blocks of every hardware type and version
// with traces, lengths shifted a little where the parameters say so; then
// one change to the bytes: a field set to an edge value or shifted, the file
// cut, or one byte removed or inserted.
std::vector<uint8_t> nearValidFile(Input& in);

}  // namespace fuzzapi

#endif  // QUARVEL_FUZZ_FUZZ_API_INPUT_H
