// The damaged byte ranges of a walk as the package shows them: in run.damage
// and in every table of what was skipped, each range with the line that
// names its bytes and the events around it, as quarvel salvage prints it.
#ifndef QUARVEL_PYTHON_DAMAGE_LINES_H
#define QUARVEL_PYTHON_DAMAGE_LINES_H

#include <cstdint>
#include <string>
#include <vector>

#include "run/damage_scan.h"

namespace quarvel_python {

struct DamageLine {
  uint64_t begin;
  uint64_t end;
  std::string reason;  // "bytes 1234 to 5678 (4444 bytes) after event 3, before event 5: why"
};

// The damaged ranges of `scan`, a walk of the run file `path` or of a byte
// range of it. Damage that reaches past a range's end ends at the first
// event of the ranges after it, which is read to name it, as the whole
// file's walk names it; the event before damage is always the range's own
// (a range's walk goes on through the damage that follows its last event).
std::vector<DamageLine> damageLines(const std::string& path, quarvel::DamageScan& scan);

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_DAMAGE_LINES_H
