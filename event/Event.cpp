/*
 * Stores the time stamp that derived events inherit, zero by default.
 */
#include "event/Event.h"

Event::Event() : timeStamp{0, 0} {}

Event::Event(TimeStamp time_stamp) : timeStamp(time_stamp) {}

Event::~Event() = default;

void Event::setTimeStamp(TimeStamp time_stamp) { timeStamp = time_stamp; }
