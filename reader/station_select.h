// Placeholder: filled in by its own change.
#ifndef QUARVEL_READER_STATION_SELECT_H
#define QUARVEL_READER_STATION_SELECT_H
#endif  // QUARVEL_READER_STATION_SELECT_H
