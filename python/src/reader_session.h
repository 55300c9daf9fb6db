// The library keeps one reader state per process. This is how the Python
// objects share it: which run has the file open, and a generation number that
// advances whenever the reader leaves its current event, so that an event or
// station made before can tell that what it points at is gone.
#ifndef QUARVEL_PYTHON_READER_SESSION_H
#define QUARVEL_PYTHON_READER_SESSION_H

#include <cstdint>
#include <string>

namespace quarvel_python {

class Run;

struct ReaderSession {
  Run* owner = nullptr;     // the run whose file is open, or null
  uint64_t generation = 1;  // the current event's; 0 is never current
};

ReaderSession& readerSession();

// Makes block `index` of the current event the one every station getter reads.
// The selection globals are set directly, as the library allows, so that a
// station costs no walk over the blocks before it.
void selectStationBlock(int index);

// Number of station blocks of the current event that the reader holds.
int stationBlockCount();

// The current event's time in whole seconds on the GPS scale. The time scale
// of an old event is decided by its first block, which is selected for it.
uint32_t eventGpsSeconds();

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_READER_SESSION_H
