// Base class of in-memory events: carries a time stamp.
#ifndef QUARVEL_EVENT_EVENT_H
#define QUARVEL_EVENT_EVENT_H

#include <cstdint>

#include "logging/export.h"

// A time stamp: whole seconds and the sub-second part in nanoseconds.
struct TimeStamp {
  int64_t sec;
  int32_t nsec;
};

class QUARVEL_API Event {
 public:
  Event();
  explicit Event(TimeStamp time_stamp);
  virtual ~Event();
  // Replaces the stored time stamp.
  void setTimeStamp(TimeStamp time_stamp);

 protected:
  TimeStamp timeStamp;
};

#endif  // QUARVEL_EVENT_EVENT_H
