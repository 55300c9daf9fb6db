// Helpers shared by the reader's source files; not part of the public API.
#ifndef QUARVEL_READER_READER_INTERNAL_H
#define QUARVEL_READER_READER_INTERNAL_H

#include <cstddef>

#include "format/block_layout.h"
#include "format/kovo_format.h"

namespace quarvel_internal {

// True when a file is open and the I/O functions are selected; otherwise
// writes "quarvel - {function}() - no kovo event file open!" to standard error.
bool eventFileIsOpen(const char* function);

// Reads one field of `bytes` bytes through the I/O function table; true when
// the whole field arrived.
bool readField(void* destination, size_t bytes);

// Says on standard error why the last read came back short: at the end of
// the file "quarvel - {function}() - reached end of file ", otherwise (a
// stream error, or neither indication) `streamErrorText`.
void reportShortRead(const char* function, const char* streamErrorText);

// Whether the current event's station blocks are in memory, after reading
// them when they are not; writes nothing of its own.
bool stationBlocksOnDemand();

// The selected block, after reading the current event's station blocks when
// they are not in memory. Null when that read fails or no block is selected;
// writes nothing of its own.
const EVENTBODY* selectedBlockOnDemand();

// The selected block when the station blocks are in memory, without reading;
// otherwise null.
const EVENTBODY* selectedBlockInMemory();

// Forgets everything the reader knows about the previous file, without
// writing any message.
void resetReaderState();

// Releases the station-block buffer without a message.
void releaseEvbody();

}  // namespace quarvel_internal

#endif  // QUARVEL_READER_READER_INTERNAL_H
