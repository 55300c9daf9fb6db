// quarvel events FILE...: one line per event.
#include <memory>
#include <string>
#include <vector>

#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/event_table.h"
#include "tools/exit_status.h"

namespace quarvel_tool {

namespace {

struct EventsOptions {
  std::vector<std::string> files;
  RecordFormat format = RecordFormat::Text;
};

// An argument that expands to nothing does not stop the others: with one empty directory and one
// good file, the file's rows are written and the exit status is still kExitFailure. The status of
// the table alone would hide that.
int runEvents(const EventsOptions& options) {
  bool ok = true;
  const std::vector<std::string> files = expandRunFiles(options.files, ok);
  const int status =
      writeEventTable(files, options.format, quarvel::schema::Table::Events, std::nullopt);
  return ok ? status : kExitFailure;
}

}  // namespace

Command addEventsCommand(CLI::App& app) {
  // Shared with the returned lambda, since the parser writes into these fields only after this
  // function has ended.
  auto options = std::make_shared<EventsOptions>();
  CLI::App* command = app.add_subcommand(
      "events",
      "One line per event of the run files: identifiers, length, stations, GPS and "
      "UTC time, trigger kinds (see quarvel schema).");
  command->add_option("FILE", options->files, "run files or directories of run files")->required();
  addRecordFormatOption(*command, options->format);
  return {command, [options] { return runEvents(*options); }};
}

}  // namespace quarvel_tool
