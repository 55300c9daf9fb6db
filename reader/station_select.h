// Selecting a station block of the current event. First and Next move the
// selection that every station getter reads; the lookups by index and by
// identifier only hand out a block. Blocks are owned by the reader and stay
// valid until the next event's blocks are read.
#ifndef QUARVEL_READER_STATION_SELECT_H
#define QUARVEL_READER_STATION_SELECT_H

#include "format/kovo_format.h"
#include "logging/export.h"

// Selects and returns the first block of the event; null when there is none.
QUARVEL_API EVENTBODY* getKovoEventFirstLsData();
// Selects and returns the next block; null after the last (the last stays selected).
QUARVEL_API EVENTBODY* getKovoEventNextLsData();
// Block `index` in file order, without selecting it; null when out of range.
QUARVEL_API EVENTBODY* getKovoEventLsDataFromIndex(int index);
// The first block whose station identifier is `id`, without selecting it; null if none.
QUARVEL_API EVENTBODY* getKovoEventLsDataFromId(int id);
// Position of the first block whose station identifier is `id` (1 to 200); -1 if none.
QUARVEL_API int getLSIndexFromID(int id);

#endif  // QUARVEL_READER_STATION_SELECT_H
