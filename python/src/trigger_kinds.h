// The trigger kinds the reader reports for the current event and the selected
// station block: one table each, from which the trigger_kinds lists, the
// is_..._trigger properties and the flag columns of the tables all come, so
// that they cannot disagree.
#ifndef QUARVEL_PYTHON_TRIGGER_KINDS_H
#define QUARVEL_PYTHON_TRIGGER_KINDS_H

#include <string>
#include <vector>

namespace quarvel_python {

struct TriggerKind {
  const char* name;  // as trigger_kinds lists it: "self", "external_el", ...
  const char* flag;  // the property and column: "is_self_triggered", ...
  bool (*holds)();   // the library's predicate
  bool germanOnly;   // a separate source that only German blocks have
};

// In the order trigger_kinds lists them.
const std::vector<TriggerKind>& eventTriggers();
const std::vector<TriggerKind>& stationTriggers();

// Names of the trigger kinds that the current event or the selected block reports.
std::vector<std::string> eventTriggerKinds();
std::vector<std::string> stationTriggerKinds();

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_TRIGGER_KINDS_H
