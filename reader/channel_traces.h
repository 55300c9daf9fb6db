// Placeholder: filled in by its own change.
#ifndef QUARVEL_READER_CHANNEL_TRACES_H
#define QUARVEL_READER_CHANNEL_TRACES_H
#endif  // QUARVEL_READER_CHANNEL_TRACES_H
