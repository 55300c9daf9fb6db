// Reading the station blocks of the current event into one buffer.
#ifndef QUARVEL_READER_STATION_READING_H
#define QUARVEL_READER_STATION_READING_H

#include "logging/export.h"

// Reads all station blocks of the event whose header is in actEvent, from
// the current I/O position, and selects the first. True when all were read.
QUARVEL_API bool readKovoEventData();
// Releases the station-block buffer; the station data count as not read.
QUARVEL_API void freeEvbody();

#endif  // QUARVEL_READER_STATION_READING_H
