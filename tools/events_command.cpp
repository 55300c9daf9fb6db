// quarvel events FILE: one line per event.
#include <memory>
#include <string>

#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/event_records.h"
#include "tools/exit_status.h"
#include "tools/run_file.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

struct EventsOptions {
  std::string file;
  RecordFormat format = RecordFormat::Text;
};

int runEvents(const EventsOptions& options) {
  RunFile file(true);
  if (!file.open(options.file)) {
    reportError(options.file, file.error());
    return kExitFailure;
  }
  RecordWriter writer(toolOut(), options.format, eventColumns());
  while (file.next()) writer.write(eventRecord());
  writer.finish();
  if (!file.error().empty()) {
    reportError(options.file, file.error());
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace

Command addEventsCommand(CLI::App& app) {
  auto options = std::make_shared<EventsOptions>();
  CLI::App* command = app.add_subcommand(
      "events", "One line per event: identifiers, length, stations, GPS time, trigger kinds.");
  command->add_option("FILE", options->file, "run file")->required();
  addRecordFormatOption(*command, options->format);
  return {command, [options] { return runEvents(*options); }};
}

}  // namespace quarvel_tool
