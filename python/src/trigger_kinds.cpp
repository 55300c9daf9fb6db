#include "trigger_kinds.h"

#include <optional>

#include "reader/quarvel.h"

namespace quarvel_python {

const std::vector<TriggerKind>& eventTriggers() {
  static const std::vector<TriggerKind> kinds = {
      {"self", "is_self_triggered", getKovoEventIsSelfTriggered, false},
      {"external_el", "is_external_el_trigger", getKovoEventIsExternalElTrigger, false},
      {"calib", "is_calib_trigger", getKovoEventIsCalibTrigger, false},
      {"random", "is_random_trigger", getKovoEventIsRandomTrigger, false},
      {"external_t3", "is_external_t3_trigger", getKovoEventIsExternalT3Trigger, false},
  };
  return kinds;
}

const std::vector<TriggerKind>& stationTriggers() {
  static const std::vector<TriggerKind> kinds = {
      {"self", "is_self_triggered", getKovoEvbIsSelfTriggered, false},
      {"external_el", "is_external_el_trigger", getKovoEvbIsExternalElTrigger, false},
      {"calib", "is_calib_trigger", getKovoEvbIsCalibTrigger, false},
      {"random", "is_random_trigger", getKovoEvbIsRandomTrigger, false},
      {"external_t3", "is_external_t3_trigger", getKovoEvbIsExternalT3Trigger, false},
      {"external_fd_t3", "is_external_fd_t3_trigger", getKovoEvbIsExternalFDT3Trigger, true},
      {"external_gui_t3", "is_external_gui_t3_trigger", getKovoEvbIsExternalGuiT3Trigger, true},
      {"external_sd_t3", "is_external_sd_t3_trigger", getKovoEvbIsExternalSDT3Trigger, true},
  };
  return kinds;
}

std::vector<std::string> eventTriggerKinds() {
  std::vector<std::string> kinds;
  for (const TriggerKind& kind : eventTriggers()) {
    if (kind.holds()) kinds.push_back(kind.name);
  }
  return kinds;
}

std::vector<std::string> stationTriggerKinds() {
  std::vector<std::string> kinds;
  std::optional<bool> german;  // asked after the kinds of every hardware, as it comes
  for (const TriggerKind& kind : stationTriggers()) {
    if (kind.germanOnly) {
      if (!german) german = getKovoEvbHardwareIsGerman();
      if (!*german) continue;
    }
    if (kind.holds()) kinds.push_back(kind.name);
  }
  return kinds;
}

}  // namespace quarvel_python
