// Time stamps on the GPS scale. Older data stored UTC seconds since 1970;
// the format versions tell whether a stored value needs converting.
#ifndef QUARVEL_READER_GPS_TIME_H
#define QUARVEL_READER_GPS_TIME_H

#include <cstdint>

#include "logging/export.h"

// The event header's seconds on the GPS scale; 0xFFFFFFFF when no header can be read.
QUARVEL_API uint32_t getKovoEventGPSSeconds();
// The selected block's GPSseconds on the GPS scale; 0 when no block is available.
QUARVEL_API uint32_t getKovoEvbGPSseconds();

#endif  // QUARVEL_READER_GPS_TIME_H
