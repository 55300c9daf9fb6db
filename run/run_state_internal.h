// What a Run holds: its input, where it stands, and the event its views
// show. Each Run has its own; nothing is shared between runs.
#ifndef QUARVEL_RUN_RUN_STATE_INTERNAL_H
#define QUARVEL_RUN_RUN_STATE_INTERNAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "format/kovo_format.h"
#include "run/byte_window_internal.h"
#include "run/event_check_internal.h"
#include "run/run.h"

namespace quarvel {
namespace run_detail {

struct RunState {
  std::string name;
  RunOptions options;
  ByteWindow window;
  bool open = false;
  bool headerPresent = false;  // the 40-byte file header has been seen whole

  // Moves on with every next(), rewind() and close(): a view made under an
  // older generation is no longer valid.
  uint64_t generation = 1;

  uint64_t position = 0;   // where the next event is looked for
  bool scanFirst = false;  // the range begins past the first event: scan for one
  Status status;
  std::vector<SkippedRange> skipped;

  // The event the views show.
  uint64_t eventOffset = 0;
  uint8_t header[kEventHeaderBytes] = {};
  size_t blockCount = 0;
  const EVENTBODY* blocks[KOVO_MAX_STATIONS] = {};
  uint32_t blockOffsets[KOVO_MAX_STATIONS] = {};
  bool blockHasVersion[KOVO_MAX_STATIONS] = {};
  // Blocks the file does not hold in the in-memory layout (no version word,
  // or an odd address) are copied here, 15 fixed words first.
  std::vector<uint16_t> copies;
};

// Reports a view used after its span on standard error and aborts, in debug
// and sanitizer builds; nothing in others.
void checkGeneration(const RunState* state, uint64_t generation);

}  // namespace run_detail
}  // namespace quarvel

#endif  // QUARVEL_RUN_RUN_STATE_INTERNAL_H
