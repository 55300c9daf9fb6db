// Placeholder: filled in by its own change.
#ifndef QUARVEL_READER_EXTRACTION_H
#define QUARVEL_READER_EXTRACTION_H
#endif  // QUARVEL_READER_EXTRACTION_H
