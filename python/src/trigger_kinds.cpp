#include "trigger_kinds.h"

#include <optional>

#include "format/trigger_kinds.h"
#include "reader/quarvel.h"

namespace quarvel_python {

namespace {

using Kind = quarvel::format::TriggerKind;

// A kind of the table: its name and whether it is a German source are the
// format's.
TriggerKind entry(Kind kind, const char* flag, bool (*holds)()) {
  const quarvel::format::TriggerKindName& names = quarvel::format::triggerKindEntry(kind);
  return {names.name, flag, holds, names.germanSource};
}

}  // namespace

const std::vector<TriggerKind>& eventTriggers() {
  static const std::vector<TriggerKind> kinds = {
      entry(Kind::Self, "is_self_triggered", getKovoEventIsSelfTriggered),
      entry(Kind::ExternalEl, "is_external_el_trigger", getKovoEventIsExternalElTrigger),
      entry(Kind::Calib, "is_calib_trigger", getKovoEventIsCalibTrigger),
      entry(Kind::Random, "is_random_trigger", getKovoEventIsRandomTrigger),
      entry(Kind::ExternalT3, "is_external_t3_trigger", getKovoEventIsExternalT3Trigger),
  };
  return kinds;
}

const std::vector<TriggerKind>& stationTriggers() {
  static const std::vector<TriggerKind> kinds = {
      entry(Kind::Self, "is_self_triggered", getKovoEvbIsSelfTriggered),
      entry(Kind::ExternalEl, "is_external_el_trigger", getKovoEvbIsExternalElTrigger),
      entry(Kind::Calib, "is_calib_trigger", getKovoEvbIsCalibTrigger),
      entry(Kind::Random, "is_random_trigger", getKovoEvbIsRandomTrigger),
      entry(Kind::ExternalT3, "is_external_t3_trigger", getKovoEvbIsExternalT3Trigger),
      entry(Kind::ExternalFDT3, "is_external_fd_t3_trigger", getKovoEvbIsExternalFDT3Trigger),
      entry(Kind::ExternalGuiT3, "is_external_gui_t3_trigger", getKovoEvbIsExternalGuiT3Trigger),
      entry(Kind::ExternalSDT3, "is_external_sd_t3_trigger", getKovoEvbIsExternalSDT3Trigger),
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
