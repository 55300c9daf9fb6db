// Placeholder: filled in by its own change.
#ifndef QUARVEL_READER_THRESHOLDS_H
#define QUARVEL_READER_THRESHOLDS_H
#endif  // QUARVEL_READER_THRESHOLDS_H
