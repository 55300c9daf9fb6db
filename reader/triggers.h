// Placeholder: filled in by its own change.
#ifndef QUARVEL_READER_TRIGGERS_H
#define QUARVEL_READER_TRIGGERS_H
#endif  // QUARVEL_READER_TRIGGERS_H
