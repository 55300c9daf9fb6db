// quarvel check FILE...: the consistency check over every event.
#include <memory>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "tools/command_options.h"
#include "run/damage_scan.h"
#include "tools/commands.h"
#include "tools/consistency_findings.h"
#include "tools/exit_status.h"
#include "tools/progress_bar.h"
#include "tools/run_file.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

using quarvel::DamagedRange;
using quarvel::DamageScan;
using quarvel::IntactEvent;

struct CheckOptions {
  std::vector<std::string> files;
};

// Checks one file and writes its findings and summary; false when any event
// is inconsistent or the file cannot be read to its end.
bool checkFile(const std::string& path) {
  RunFile file;
  // A file whose first event is damaged is a run file all the same.
  if (!file.open(path) && file.failedAt() == 0) {
    reportError(path, file.error());
    return false;
  }
  std::ostream& out = toolOut();
  int inconsistent = 0;
  // Findings are written while the bar may be drawn: each erases it first.
  while (file.next()) {
    const std::vector<std::string> findings =
        consistencyFindings(file.eventBegin(), file.eventEnd());
    if (findings.empty()) continue;
    ++inconsistent;
    eraseProgressBar();
    for (const std::string& finding : findings) {
      out << path << ": event " << getKovoEventEventId() << " at byte " << file.eventBegin() << ": "
          << finding << '\n';
    }
  }
  const bool unreadable = !file.error().empty();
  if (!unreadable) {
    out << path << ": " << file.eventsRead() << " events checked, " << inconsistent
        << " inconsistent" << std::endl;
    return inconsistent == 0;
  }
  // The walk stopped at damage: every damaged range from there on, and the
  // intact events between them.
  const uint64_t stopped = static_cast<uint64_t>(file.failedAt());
  const int eventsRead = file.eventsRead();
  const std::string walkError = file.error();
  file.close();
  DamageScan scan;
  std::string error;
  if (stopped == 0 || !quarvel::scanRun(path, scan, error)) {
    reportError(path, walkError);
    out << path << ": " << eventsRead << " events checked, " << inconsistent
        << " inconsistent, the rest unreadable" << std::endl;
    return false;
  }
  size_t ranges = 0;
  uint64_t bytes = 0;
  for (const DamagedRange& range : scan.damaged) {
    if (range.end <= stopped) continue;
    ++ranges;
    bytes += range.end - range.begin;
    out << path << ": damaged " << quarvel::describeRange(range) << '\n';
  }
  size_t after = 0;
  for (const IntactEvent& event : scan.events) after += event.offset > stopped ? 1 : 0;
  out << path << ": " << eventsRead + after << " events checked, " << inconsistent
      << " inconsistent, " << ranges << " damaged range" << (ranges == 1 ? "" : "s") << " ("
      << bytes << " bytes)" << std::endl;
  return false;
}

int runCheck(const CheckOptions& options) {
  bool ok = true;
  const std::vector<std::string> files = expandRunFiles(options.files, ok);
  int status = ok ? kExitSuccess : kExitFailure;
  for (const std::string& path : files) {
    if (!checkFile(path)) status = kExitFailure;
  }
  return status;
}

}  // namespace

Command addCheckCommand(CLI::App& app) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* command = app.add_subcommand(
      "check",
      "The consistency check over every event: one line per finding and a summary per file. "
      "Exit status 1 when any event is inconsistent or unreadable.");
  command->add_option("FILE", options->files, "run files or directories of run files")->required();
  return {command, [options] { return runCheck(*options); }};
}

}  // namespace quarvel_tool
