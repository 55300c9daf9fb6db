// Placeholder: filled in by its own change.
#ifndef QUARVEL_EVENT_DAQ_MESSAGES_H
#define QUARVEL_EVENT_DAQ_MESSAGES_H
#endif  // QUARVEL_EVENT_DAQ_MESSAGES_H
