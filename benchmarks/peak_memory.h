// Peak memory of a walk over a run file, measured in a fresh process so that
// nothing the benchmark itself holds (the reference loop's copy of the whole
// file, the generated files) is counted.
#ifndef QUARVEL_BENCHMARKS_PEAK_MEMORY_H
#define QUARVEL_BENCHMARKS_PEAK_MEMORY_H

#include <cstddef>
#include <string>

namespace bench {

// The option under which the program runs as the measured child.
extern const char* const kWalkChildOption;

// The walks whose memory is measured, each with every trace.
enum class MeasuredWalk { kUnbuffered, kBuffered, kRunObjects, kStreamingReference };
const char* measuredWalkName(MeasuredWalk walk);

// Runs this program again as a child that walks `events` events of `path`
// with every trace, and returns the child's peak resident set in KiB (what
// it reports from /proc/self/status), or -1.
long peakMemoryOfWalkKiB(const std::string& path, size_t events, MeasuredWalk walk);

// The child's side: `argument` is what followed the option. Prints the peak
// in KiB and returns the process exit code.
int runWalkChild(const char* argument);

}  // namespace bench

#endif  // QUARVEL_BENCHMARKS_PEAK_MEMORY_H
