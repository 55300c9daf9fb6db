// Channels and trigger kinds of a run object's event and station block, as
// info and trace show them.
#ifndef QUARVEL_TOOLS_EVENT_RECORDS_H
#define QUARVEL_TOOLS_EVENT_RECORDS_H

#include <string>
#include <vector>

#include "run/views.h"

namespace quarvel_tool {

// The present channels 1 to 4 of the block, in increasing order.
std::vector<int> presentChannels(const quarvel::BlockView& block);

// The trigger kinds of the event, from its header.
std::vector<std::string> eventTriggerKinds(const quarvel::EventView& event);
// The trigger kinds of the block the stations table flags: those events have
// too, and for a German block its T3 sources.
std::vector<std::string> stationTriggerKinds(const quarvel::BlockView& block);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_EVENT_RECORDS_H
