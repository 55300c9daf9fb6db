// Placeholder: filled in by its own change.
#ifndef QUARVEL_READER_FILE_NAMES_H
#define QUARVEL_READER_FILE_NAMES_H
#endif  // QUARVEL_READER_FILE_NAMES_H
