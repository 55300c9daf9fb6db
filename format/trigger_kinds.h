// The trigger kinds of events and station blocks and their names. The
// canonical names are what every surface prints; older spellings with
// hyphens ("external-el") are accepted on input.
#ifndef QUARVEL_FORMAT_TRIGGER_KINDS_H
#define QUARVEL_FORMAT_TRIGGER_KINDS_H

#include <optional>
#include <string_view>

namespace quarvel::format {

// In the order in which kinds are listed. The last three are sources of an
// external T3 request that only German blocks tell apart.
enum class TriggerKind {
  Self,
  ExternalEl,
  Calib,
  Random,
  ExternalT3,
  ExternalFDT3,
  ExternalGuiT3,
  ExternalSDT3,
};

struct TriggerKindName {
  TriggerKind kind;
  const char* name;         // canonical: "self", "external_el", ...
  const char* description;  // in sentences: "external electronic", ...
  bool germanSource;        // one of the German-only T3 sources
};

inline constexpr TriggerKindName kTriggerKindNames[] = {
    {TriggerKind::Self, "self", "self", false},
    {TriggerKind::ExternalEl, "external_el", "external electronic", false},
    {TriggerKind::Calib, "calib", "calibration", false},
    {TriggerKind::Random, "random", "random", false},
    {TriggerKind::ExternalT3, "external_t3", "external T3", false},
    {TriggerKind::ExternalFDT3, "external_fd_t3", "external FD T3", true},
    {TriggerKind::ExternalGuiT3, "external_gui_t3", "external Gui T3", true},
    {TriggerKind::ExternalSDT3, "external_sd_t3", "external SD T3", true},
};

// Kinds an event header reports: the first five.
constexpr int kEventTriggerKinds = 5;

constexpr const TriggerKindName& triggerKindEntry(TriggerKind kind) {
  return kTriggerKindNames[static_cast<int>(kind)];
}

constexpr const char* triggerKindName(TriggerKind kind) { return triggerKindEntry(kind).name; }

constexpr const char* triggerKindDescription(TriggerKind kind) {
  return triggerKindEntry(kind).description;
}

// The kind named `text`: a canonical name, or the same with hyphens for
// underscores.
inline std::optional<TriggerKind> triggerKindNamed(std::string_view text) {
  for (const TriggerKindName& entry : kTriggerKindNames) {
    const std::string_view name = entry.name;
    if (text.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = text[i] == name[i] || (name[i] == '_' && text[i] == '-');
    }
    if (same) return entry.kind;
  }
  return std::nullopt;
}

}  // namespace quarvel::format

#endif  // QUARVEL_FORMAT_TRIGGER_KINDS_H
