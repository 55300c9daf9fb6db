// Time stamps of event headers and station blocks: which are stored on the
// GPS scale, and the offset that moves a stored UTC value onto it.
#ifndef QUARVEL_FORMAT_GPS_SCALE_H
#define QUARVEL_FORMAT_GPS_SCALE_H

#include <cstdint>

namespace quarvel::format {

// Unix time of the GPS epoch 1980-01-06 00:00:00 UTC, plus 15 seconds: what
// is taken off a stamp stored in UTC, without a table of leap seconds.
constexpr uint32_t kUtcToGpsOffset = 315964815u;

// From this event version, and from this block version on known hardware, a
// stored time is already on the GPS scale.
constexpr int kFirstGpsVersion = 2;

}  // namespace quarvel::format

#endif  // QUARVEL_FORMAT_GPS_SCALE_H
