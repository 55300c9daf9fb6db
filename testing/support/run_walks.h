// Everything the two reading APIs report about a run, as one line per event
// and per station block, so that a test can compare them line by line: the
// header fields, every block field, the hardware identity, channels,
// thresholds, trigger kinds, GPS times and a digest of every channel trace.
#ifndef QUARVEL_TESTING_SUPPORT_RUN_WALKS_H
#define QUARVEL_TESTING_SUPPORT_RUN_WALKS_H

#include <string>
#include <vector>

#include "run/run.h"
#include "testing/builder/event_file_builder.h"

namespace testsupport {

struct Walk {
  std::vector<std::string> lines;  // the events and blocks, in file order
  std::string end;                 // how the walk ended
};

// Through the reader's global API (the caller keeps its messages away). The
// walk ends at the first event the reader cannot read: end is "end".
Walk walkWithReader(const std::string& path);

// Through a Run; end is the final status code's name and offset, such as
// "end" or "damaged at 1234".
Walk walkWithRun(quarvel::Run& run);
Walk walkWithRun(const std::string& path, const quarvel::RunOptions& options = {});

// Events of every hardware type and layout the format knows, cycling
// through: German with and without the version word and the special German
// block, Dutch big- and little-endian with the mask's trigger bits, French
// with LNA switches, dummy blocks, events of no block, random samples and
// fields drawn from `seed`. Event identifiers count from 1.
std::vector<builder::Event> mixedEvents(int count, uint32_t seed);

// The event offsets a Run yields.
std::vector<uint64_t> eventOffsets(quarvel::Run& run);

}  // namespace testsupport

#endif  // QUARVEL_TESTING_SUPPORT_RUN_WALKS_H
