// The current event and the selected station block described as records, as
// the events, stations and info subcommands show them.
#ifndef QUARVEL_TOOLS_EVENT_RECORDS_H
#define QUARVEL_TOOLS_EVENT_RECORDS_H

#include <string>
#include <vector>

#include "tools/record_output.h"

namespace quarvel_tool {

// The present channels 1 to 4 of the selected station block, in increasing order.
std::vector<int> presentChannels();

// Names of the trigger kinds, in the order the lists below use.
const std::vector<std::string>& triggerKindNames();
// The trigger kinds of the current event, from its header.
std::vector<std::string> eventTriggerKinds();
// The trigger kinds of the selected station block.
std::vector<std::string> stationTriggerKinds();

// Columns and record of the current event.
const std::vector<Column>& eventColumns();
Record eventRecord();

// Columns and record of the selected station block, the `index`-th of the
// current event.
const std::vector<Column>& stationColumns();
Record stationRecord(int index);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_EVENT_RECORDS_H
