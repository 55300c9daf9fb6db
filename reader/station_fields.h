// Placeholder: filled in by its own change.
#ifndef QUARVEL_READER_STATION_FIELDS_H
#define QUARVEL_READER_STATION_FIELDS_H
#endif  // QUARVEL_READER_STATION_FIELDS_H
