// Placeholder: filled in by its own change.
#ifndef QUARVEL_EVENT_RECORD_DUMPS_H
#define QUARVEL_EVENT_RECORD_DUMPS_H
#endif  // QUARVEL_EVENT_RECORD_DUMPS_H
