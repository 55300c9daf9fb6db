// Channels and trigger kinds of the current event and the selected station
// block, as info and trace show them.
#ifndef QUARVEL_TOOLS_EVENT_RECORDS_H
#define QUARVEL_TOOLS_EVENT_RECORDS_H

#include <string>
#include <vector>

namespace quarvel_tool {

// The present channels 1 to 4 of the selected station block, in increasing order.
std::vector<int> presentChannels();

// The trigger kinds of the current event, from its header.
std::vector<std::string> eventTriggerKinds();
// The trigger kinds of the selected station block.
std::vector<std::string> stationTriggerKinds();

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_EVENT_RECORDS_H
