// Helpers shared by the reader's source files; not part of the public API.
#ifndef QUARVEL_READER_READER_INTERNAL_H
#define QUARVEL_READER_READER_INTERNAL_H

#include <cstddef>
#include <cstring>
#include <ostream>

#include "format/block_layout.h"
#include "format/kovo_format.h"
#include "logging/diagnostics_internal.h"

namespace quarvel_internal {

// True when a file is open and the I/O functions are selected; otherwise
// writes "{prefix}no kovo event file open!" to standard error.
bool eventFileIsOpen(const quarvel_diag::Origin& origin);

// What a read of the event file is for: the function whose read it is, and
// the text that reports a stream error after that function's prefix.
struct ReadContext {
  quarvel_diag::Origin origin;
  const char* streamError;  // e.g. "error reading info from file "
};

// Reads one field of `bytes` bytes through the I/O function table; true when
// the whole field arrived. A field cut short is reported on standard error
// here: at the end of the file "{prefix}reached end of file ", otherwise (a
// stream error, or neither indication) "{prefix}{streamError}".
bool readField(void* destination, size_t bytes, const ReadContext& context);

// Reads a field of type Field as readField() does, then writes
// "{label}{value}" in decimal as a line to `stream` when the stream shows
// anything; the stream is left in decimal either way. The value is copied
// out, since fields of a station block are only 2-byte aligned.
template <typename Field>
bool readLoggedField(void* destination, const ReadContext& context, std::ostream& stream,
                     const char* label) {
  if (!readField(destination, sizeof(Field), context)) return false;
  if (quarvel_diag::showsDecimalLine(stream)) {
    Field value;
    std::memcpy(&value, destination, sizeof(value));
    stream << label << value << std::endl;
  }
  return true;
}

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
