// Writes large event files (tens of MiB and more) straight to disk, one
// event at a time, for the tests of the buffered layer and for benchmarks.
// Like the rest of the builder it shares no code with the library.
#ifndef QUARVEL_TESTING_BUILDER_LARGE_FILES_H
#define QUARVEL_TESTING_BUILDER_LARGE_FILES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/builder/event_file_builder.h"

namespace builder {

// Where each event of a written file lies.
struct FileLayout {
  uint64_t size = 0;                  // bytes of the whole file
  std::vector<uint64_t> eventOffset;  // file offset of each event
  std::vector<uint32_t> eventLength;  // bytes of each event
};

// A German block with a 12-word info block (header_length 24, so the file
// carries the version word), `channelMask` channels of `tracelength` samples
// of `resolution` bits, and ADC bytes that differ from block to block
// (derived from `seed`).
Block adcBlock(uint8_t lsid, uint16_t channelMask, uint16_t tracelength, uint16_t resolution,
               uint32_t seed);

// Writes the header and then `count` events, event i being `eventAt(i)`,
// encoding and writing one event at a time. Aborts when the file cannot be
// written.
FileLayout writeEventStream(const std::string& path, const FileHeader& header, size_t count,
                            const std::function<Event(size_t)>& eventAt);

// Writes the header and `count` copies of `shape`, encoded once; copy i
// carries event_id and run_ev_id of `shape` plus i. Fast enough for
// benchmark files of gigabytes.
FileLayout writeRepeatedEvents(const std::string& path, const FileHeader& header,
                               const Event& shape, size_t count);

// Writes `size` bytes where the byte at file offset k is patternByte(k):
// raw content for tests of the byte-level I/O layer.
void writePatternFile(const std::string& path, uint64_t size);
uint8_t patternByte(uint64_t offset);

// The bytes [offset, offset + count) of the file at `path`.
Bytes readFileBytes(const std::string& path, uint64_t offset, size_t count);
// The size of the file at `path`, or -1 when it does not exist.
int64_t fileSize(const std::string& path);

}  // namespace builder

#endif  // QUARVEL_TESTING_BUILDER_LARGE_FILES_H
