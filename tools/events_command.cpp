// quarvel events FILE: one line per event.
#include <memory>
#include <optional>
#include <string>

#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/event_records.h"
#include "tools/event_table.h"

namespace quarvel_tool {

namespace {

struct EventsOptions {
  std::string file;
  RecordFormat format = RecordFormat::Text;
};

int runEvents(const EventsOptions& options) {
  return writeEventTable(options.file, options.format, eventColumns(), std::nullopt,
                         [](RecordWriter& writer) { writer.write(eventRecord()); });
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
