#include "trigger_kinds.h"

#include <utility>

#include "format/trigger_kinds.h"

namespace quarvel_python {

namespace {

using Kind = quarvel::format::TriggerKind;

template <typename View>
using Holds = bool (View::*)() const;

template <typename View>
std::vector<std::string> kindsOf(const View& view,
                                 const std::vector<std::pair<Kind, Holds<View>>>& table,
                                 bool german) {
  std::vector<std::string> kinds;
  for (const auto& [kind, holds] : table) {
    const quarvel::format::TriggerKindName& names = quarvel::format::triggerKindEntry(kind);
    if (names.germanSource && !german) continue;  // a source only German blocks have
    if ((view.*holds)()) kinds.push_back(names.name);
  }
  return kinds;
}

}  // namespace

std::vector<std::string> eventTriggerKinds(const quarvel::EventView& event) {
  using E = quarvel::EventView;
  static const std::vector<std::pair<Kind, Holds<E>>> table = {
      {Kind::Self, &E::isSelfTriggered},           {Kind::ExternalEl, &E::isExternalElTrigger},
      {Kind::Calib, &E::isCalibTrigger},           {Kind::Random, &E::isRandomTrigger},
      {Kind::ExternalT3, &E::isExternalT3Trigger},
  };
  return kindsOf(event, table, true);
}

std::vector<std::string> stationTriggerKinds(const quarvel::BlockView& block) {
  using B = quarvel::BlockView;
  static const std::vector<std::pair<Kind, Holds<B>>> table = {
      {Kind::Self, &B::isSelfTriggered},
      {Kind::ExternalEl, &B::isExternalElTrigger},
      {Kind::Calib, &B::isCalibTrigger},
      {Kind::Random, &B::isRandomTrigger},
      {Kind::ExternalT3, &B::isExternalT3Trigger},
      {Kind::ExternalFDT3, &B::isExternalFdT3Trigger},
      {Kind::ExternalGuiT3, &B::isExternalGuiT3Trigger},
      {Kind::ExternalSDT3, &B::isExternalSdT3Trigger},
  };
  return kindsOf(block, table, block.isGerman());
}

}  // namespace quarvel_python
