// Placeholder: filled in by its own change.
#ifndef QUARVEL_READER_GPS_TIME_H
#define QUARVEL_READER_GPS_TIME_H
#endif  // QUARVEL_READER_GPS_TIME_H
