// Placeholder: filled in by its own change.
#ifndef QUARVEL_EVENT_MESSAGE_DUMPS_H
#define QUARVEL_EVENT_MESSAGE_DUMPS_H
#endif  // QUARVEL_EVENT_MESSAGE_DUMPS_H
