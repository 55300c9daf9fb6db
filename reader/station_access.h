// Access to the selected station block for the station getters; not part of
// the public API.
#ifndef QUARVEL_READER_STATION_ACCESS_H
#define QUARVEL_READER_STATION_ACCESS_H

#include "reader/kovo_format.h"

namespace quarvel_internal {

// The selected block, after reading the current event's station blocks when
// they are not in memory. Null when that read fails or no block is selected;
// writes nothing of its own.
const EVENTBODY* selectedBlockOnDemand();

// The selected block when the station blocks are in memory, without reading;
// otherwise null.
const EVENTBODY* selectedBlockInMemory();

// Number of info words `block` holds in memory, without a message: 0 for the
// special German block, negative when header_length is too small.
int infoShortsOf(const EVENTBODY* block);

// Bytes of ADC data of `block` by its lengths, as getKovoEvbAdcSize()
// reports them, without a message: 0 for the special German block.
int adcBytesOf(const EVENTBODY* block);

}  // namespace quarvel_internal

#endif  // QUARVEL_READER_STATION_ACCESS_H
