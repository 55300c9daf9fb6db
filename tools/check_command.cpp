// quarvel check FILE...: the consistency check over every event, past damage.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "run/damage_scan.h"
#include "run/views.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/run_walk.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

using quarvel::DamagedRange;
using quarvel::DamageScan;

struct CheckOptions {
  std::vector<std::string> files;
};

// One line of the listing, at the byte it is about.
struct Listed {
  // Sort key: an event's own offset, or the first byte of a damaged range.
  uint64_t offset;
  std::string line;
};

// Checks one file and writes its findings and damaged ranges in file order,
// then its summary; false when any event is inconsistent or damaged.
bool checkFile(const std::string& path) {
  RunWalk walk;
  if (!walk.open(path)) {
    reportError(path, walk.error());
    return false;
  }
  // Findings arrive during the walk and damaged ranges only after it, so lines are collected here
  // and printed once both are in.
  std::vector<Listed> listed;
  int inconsistent = 0;
  DamageScan scan;
  const bool walked = walk.walkPastDamage(
      [&](const quarvel::EventView& event) {
        const std::vector<std::string> findings = event.inconsistencies();
        if (findings.empty()) return;
        // Counts events, not findings: an event with three findings adds one here and three lines
        // to the listing.
        ++inconsistent;
        const std::string where = path + ": event " + std::to_string(event.eventId()) +
                                  " at byte " + std::to_string(event.offset()) + ": ";
        for (const std::string& finding : findings)
          listed.push_back({event.offset(), where + finding});
      },
      scan);
  uint64_t bytes = 0;
  for (const DamagedRange& range : scan.damaged) {
    // The end is exclusive, so a range from 40 to 100 adds 60 bytes.
    bytes += range.end - range.begin;
    listed.push_back({range.begin, path + ": damaged " + quarvel::describeRange(range)});
  }
  // Findings of one event share an offset, and a stable sort keeps them in the order
  // inconsistencies() gave them. Offsets 100, 100, 40 come out as 40, 100, 100.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Listed& a, const Listed& b) { return a.offset < b.offset; });
  std::ostream& out = toolOut();
  for (const Listed& entry : listed) out << entry.line << '\n';
  const std::string checked = path + ": " + std::to_string(scan.events.size()) +
                              " events checked, " + std::to_string(inconsistent) + " inconsistent";
  if (!walked) {
    // Pushes the listing out first, so that its buffered lines do not turn up after the error.
    out.flush();
    reportError(path, walk.error());
    out << checked << ", the rest unreadable" << std::endl;
    return false;
  }
  if (scan.damaged.empty()) {
    out << checked << std::endl;
    return inconsistent == 0;
  }
  const size_t ranges = scan.damaged.size();
  out << checked << ", " << ranges << " damaged range" << (ranges == 1 ? "" : "s") << " (" << bytes
      << " bytes)" << std::endl;
  // Damage alone fails the file, even when every event that could be read is consistent.
  return false;
}

int runCheck(const CheckOptions& options) {
  bool ok = true;
  // A directory without run files clears ok, but the remaining arguments are still returned and
  // checked.
  const std::vector<std::string> files = expandRunFiles(options.files, ok);
  int status = ok ? kExitSuccess : kExitFailure;
  for (const std::string& path : files) {
    // A failed file does not end the loop, and no later success resets the status.
    if (!checkFile(path)) status = kExitFailure;
  }
  return status;
}

}  // namespace

Command addCheckCommand(CLI::App& app) {
  // The parser fills options->files after this function has returned, so the options live on the
  // heap. The returned lambda holds a share of them, which keeps them alive until the command
  // runs.
  auto options = std::make_shared<CheckOptions>();
  CLI::App* command = app.add_subcommand(
      "check",
      "The consistency check over every event: one line per finding and per damaged byte "
      "range, in file order, and a summary per file. Exit status 1 when any event is "
      "inconsistent or damaged.");
  command->add_option("FILE", options->files, "run files or directories of run files")->required();
  return {command, [options] { return runCheck(*options); }};
}

}  // namespace quarvel_tool
