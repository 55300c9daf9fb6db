#include "tools/event_records.h"

#include "format/trigger_kinds.h"

namespace quarvel_tool {

namespace {

std::vector<std::string> kindsWhere(const bool (&present)[quarvel::format::kEventTriggerKinds]) {
  std::vector<std::string> kinds;
  for (int i = 0; i < quarvel::format::kEventTriggerKinds; ++i) {
    if (present[i]) kinds.push_back(quarvel::format::kTriggerKindNames[i].name);
  }
  return kinds;
}

}  // namespace

std::vector<int> presentChannels(const quarvel::BlockView& block) {
  std::vector<int> present;
  for (int channel = 1; channel <= 4; ++channel) {
    if (block.channelPresent(channel)) present.push_back(channel);
  }
  return present;
}

std::vector<std::string> eventTriggerKinds(const quarvel::EventView& event) {
  const bool present[] = {event.isSelfTriggered(), event.isExternalElTrigger(),
                          event.isCalibTrigger(), event.isRandomTrigger(),
                          event.isExternalT3Trigger()};
  return kindsWhere(present);
}

std::vector<std::string> stationTriggerKinds(const quarvel::BlockView& block) {
  const bool present[] = {block.isSelfTriggered(), block.isExternalElTrigger(),
                          block.isCalibTrigger(), block.isRandomTrigger(),
                          block.isExternalT3Trigger()};
  return kindsWhere(present);
}

}  // namespace quarvel_tool
