// The positions of a run file's events: 0, 1, 2, ... in file order over the
// events that a walk of run objects finds past damage (RunOptions::resync).
// Damaged bytes take no position; the walk ends at the end of the file, or at
// an event the end of the file cuts (one still being written). quarvel
// serve's index numbers the events of a run so, and quarvel extract
// --indexes chooses events by these positions, so that both mean the same
// event by the same number.
#ifndef QUARVEL_TOOLS_EVENT_POSITIONS_H
#define QUARVEL_TOOLS_EVENT_POSITIONS_H

#include <cstdint>

#include "run/run.h"

namespace quarvel_tool {

// The byte where the walk of every run file starts.
uint64_t firstEventOffset();

// The options of that walk from `offset`: firstEventOffset(), or where an
// earlier walk with these options stopped.
quarvel::RunOptions positionWalkOptions(uint64_t offset);

// Whether a walk that gave no further event, with `status`, has come to its
// end (the end of the file, or an event cut by it) instead of failing.
bool positionWalkEnded(const quarvel::Status& status);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_EVENT_POSITIONS_H
