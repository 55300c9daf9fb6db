// Placeholder: filled in by its own change.
#ifndef QUARVEL_READER_CONSISTENCY_H
#define QUARVEL_READER_CONSISTENCY_H
#endif  // QUARVEL_READER_CONSISTENCY_H
