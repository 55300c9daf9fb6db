// The loops a program runs over a run file with the library: every event,
// every station block with the plain field getters, and optionally every
// channel trace.
#ifndef QUARVEL_BENCHMARKS_LIBRARY_WALKS_H
#define QUARVEL_BENCHMARKS_LIBRARY_WALKS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

struct WalkTotals {
  size_t events = 0;
  size_t blocks = 0;
  uint64_t samples = 0;
  uint64_t fields = 0;    // sum of the getters' results, so none is left out
  uint64_t checksum = 0;  // sum of every trace sample, when asked for
};

enum class Traces { kNone, kTake, kTakeAndSum };

// Opens `path` with buffered reading on or off, walks its first `events`
// events (so that the walk never meets the end of the file and its
// messages), and closes it. With `traces` every present channel trace is
// taken, and freed unless it points into the block.
WalkTotals walkFile(const std::string& path, size_t events, bool buffered, Traces traces);

// Walks `path` with run objects: every event and block with the same fields
// as walkFile(); with `traces` every block's present channels decoded into
// one buffer, and summed with kTakeAndSum.
WalkTotals walkRun(const std::string& path, Traces traces);

// Takes every channel trace of every block of the event in memory, and frees
// it; returns the number of samples.
uint64_t takeTracesOfEventInMemory();

}  // namespace bench

#endif  // QUARVEL_BENCHMARKS_LIBRARY_WALKS_H
