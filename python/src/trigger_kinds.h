// The trigger kinds a run object's event and station block report: one table
// each, from which the trigger_kinds lists come, in the format's names.
#ifndef QUARVEL_PYTHON_TRIGGER_KINDS_H
#define QUARVEL_PYTHON_TRIGGER_KINDS_H

#include <string>
#include <vector>

#include "run/views.h"

namespace quarvel_python {

// Names of the trigger kinds that the event or the block reports, in listing order.
std::vector<std::string> eventTriggerKinds(const quarvel::EventView& event);
std::vector<std::string> stationTriggerKinds(const quarvel::BlockView& block);

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_TRIGGER_KINDS_H
