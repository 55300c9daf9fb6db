/*
 * Turns the yes-or-no queries of event and block views into lists to show: channel numbers, or
 * names of trigger kinds. Both trigger functions fill an array of flags in the order of
 * kTriggerKindNames, and kindsWhere pairs flag and name by index alone. Reordering one side
 * without the other would give wrong names and still compile.
 */
#include "tools/event_records.h"

#include <iterator>

#include "format/trigger_kinds.h"

namespace quarvel_tool {

namespace {

using quarvel::format::kTriggerKindNames;

// N comes from the array passed in, so a shorter array covers just the start of the name table.
// Flags {false, true, false, true, false} give the names at 1 and 3.
template <size_t N>
std::vector<std::string> kindsWhere(const bool (&present)[N]) {
  static_assert(N <= std::size(kTriggerKindNames));
  std::vector<std::string> kinds;
  for (size_t i = 0; i < N; ++i) {
    if (present[i]) kinds.push_back(kTriggerKindNames[i].name);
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
  const bool present[quarvel::format::kEventTriggerKinds] = {
      event.isSelfTriggered(), event.isExternalElTrigger(), event.isCalibTrigger(),
      event.isRandomTrigger(), event.isExternalT3Trigger()};
  return kindsWhere(present);
}

std::vector<std::string> stationTriggerKinds(const quarvel::BlockView& block) {
  // For a block that is not German, && stops before the T3 source queries and those flags stay
  // false.
  const bool german = block.isGerman();
  const bool present[std::size(kTriggerKindNames)] = {block.isSelfTriggered(),
                                                      block.isExternalElTrigger(),
                                                      block.isCalibTrigger(),
                                                      block.isRandomTrigger(),
                                                      block.isExternalT3Trigger(),
                                                      german && block.isExternalFdT3Trigger(),
                                                      german && block.isExternalGuiT3Trigger(),
                                                      german && block.isExternalSdT3Trigger()};
  return kindsWhere(present);
}

}  // namespace quarvel_tool
