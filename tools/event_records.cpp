#include "tools/event_records.h"

#include "format/trigger_kinds.h"
#include "reader/quarvel.h"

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

std::vector<int> presentChannels() {
  std::vector<int> present;
  for (int channel = 1; channel <= 4; ++channel) {
    if (getKovoEvbChannelXPresent(channel)) present.push_back(channel);
  }
  return present;
}

std::vector<std::string> eventTriggerKinds() {
  const bool present[] = {getKovoEventIsSelfTriggered(), getKovoEventIsExternalElTrigger(),
                          getKovoEventIsCalibTrigger(), getKovoEventIsRandomTrigger(),
                          getKovoEventIsExternalT3Trigger()};
  return kindsWhere(present);
}

std::vector<std::string> stationTriggerKinds() {
  const bool present[] = {getKovoEvbIsSelfTriggered(), getKovoEvbIsExternalElTrigger(),
                          getKovoEvbIsCalibTrigger(), getKovoEvbIsRandomTrigger(),
                          getKovoEvbIsExternalT3Trigger()};
  return kindsWhere(present);
}

}  // namespace quarvel_tool
