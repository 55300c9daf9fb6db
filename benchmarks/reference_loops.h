// The reference loops the library is measured against: plain code, as close
// to the machine's limit as such code gets, written from the format
// description and sharing nothing with the library.
#ifndef QUARVEL_BENCHMARKS_REFERENCE_LOOPS_H
#define QUARVEL_BENCHMARKS_REFERENCE_LOOPS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Reads the whole file at `path` with one fread into `buffer`, which keeps
// its capacity from call to call; the number of bytes read.
size_t readWholeFile(const std::string& path, std::vector<unsigned char>* buffer);

struct ReferenceTotals {
  size_t events = 0;
  uint64_t samples = 0;
  uint64_t checksum = 0;  // sum of every sample, when asked for
};

// Walks the events in `bytes` (a whole run file) and unpacks every channel
// trace of every station block into `scratch`; with `checksum`, also sums the
// samples.
ReferenceTotals unpackEveryTrace(const unsigned char* bytes, size_t size,
                                 std::vector<uint16_t>* scratch, bool checksum);

// A plain streaming reader: each event read into one reused buffer (its
// header, then the rest), every channel unpacked with a straightforward loop
// and every sample summed.
ReferenceTotals streamEveryTrace(const std::string& path, std::vector<unsigned char>* event,
                                 std::vector<uint16_t>* scratch);

// A plain loop of 1 MiB freads over the whole file; the bytes read.
uint64_t freadLoop(const std::string& path, std::vector<unsigned char>* buffer);

}  // namespace bench

#endif  // QUARVEL_BENCHMARKS_REFERENCE_LOOPS_H
