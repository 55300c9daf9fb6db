#include "tools/event_records.h"

#include "reader/quarvel.h"

namespace quarvel_tool {

namespace {

std::vector<std::string> kindsWhere(const bool (&present)[5]) {
  std::vector<std::string> kinds;
  for (int i = 0; i < 5; ++i) {
    if (present[i]) kinds.push_back(triggerKindNames()[i]);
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

const std::vector<std::string>& triggerKindNames() {
  static const std::vector<std::string> names = {"self", "external_el", "calib", "random",
                                                 "external_t3"};
  return names;
}

std::vector<std::string> eventTriggerKinds() {
  const bool present[5] = {getKovoEventIsSelfTriggered(), getKovoEventIsExternalElTrigger(),
                           getKovoEventIsCalibTrigger(), getKovoEventIsRandomTrigger(),
                           getKovoEventIsExternalT3Trigger()};
  return kindsWhere(present);
}

std::vector<std::string> stationTriggerKinds() {
  const bool present[5] = {getKovoEvbIsSelfTriggered(), getKovoEvbIsExternalElTrigger(),
                           getKovoEvbIsCalibTrigger(), getKovoEvbIsRandomTrigger(),
                           getKovoEvbIsExternalT3Trigger()};
  return kindsWhere(present);
}

}  // namespace quarvel_tool
