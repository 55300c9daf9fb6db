// The findings of the library's consistency check on the current event, as
// lines. The check only logs what it finds; its log lines are taken here and
// passed on to the library's diagnostics when those are shown.
#ifndef QUARVEL_TOOLS_CONSISTENCY_FINDINGS_H
#define QUARVEL_TOOLS_CONSISTENCY_FINDINGS_H

#include <string>
#include <vector>

namespace quarvel_tool {

// Runs the consistency check on the current event and returns its error
// lines; also one when the event's bytes in the file, from `begin` to `end`,
// do not match its length field (extraction copies that many bytes).
std::vector<std::string> consistencyFindings(long begin, long end);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_CONSISTENCY_FINDINGS_H
