/*
 * Lists a scan's damaged ranges with their descriptions, reopening the file past the damage where
 * the following event is still unknown.
 */
#include "damage_lines.h"

#include "run/run.h"
#include "run/views.h"

namespace quarvel_python {

std::vector<DamageLine> damageLines(const std::string& path, quarvel::DamageScan& scan) {
  std::vector<DamageLine> lines;
  for (quarvel::DamagedRange& range : scan.damaged) {
    if (!range.before && range.end < scan.size) {
      quarvel::RunOptions options;
      options.begin = range.end;
      options.beginAtEvent = true;
      quarvel::Run run;
      quarvel::EventView event;
      // The event found is stored in the caller's scan; if opening or reading fails, the range is
      // listed without it.
      if (run.open(path, options) && run.next(&event)) range.before = event.eventId();
    }
    lines.push_back({range.begin, range.end, quarvel::describeRange(range)});
  }
  return lines;
}

}  // namespace quarvel_python
