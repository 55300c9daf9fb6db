// quarvel stations FILE... [--event ID]: one line per station block.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/event_table.h"
#include "tools/exit_status.h"

namespace quarvel_tool {

namespace {

struct StationsOptions {
  std::vector<std::string> files;
  std::optional<int> event;
  RecordFormat format = RecordFormat::Text;
};

// The exit status joins two outcomes: whether the arguments expanded into run files, and how
// writing the table went.
int runStations(const StationsOptions& options) {
  bool ok = true;
  // `ok` is passed in to be cleared when an argument fails to expand. The table is still written
  // for the files that were returned, and the failure shows only in the exit status.
  const std::vector<std::string> files = expandRunFiles(options.files, ok);
  const int status =
      writeEventTable(files, options.format, quarvel::schema::Table::Stations, options.event);
  // A failed expansion outranks the table's own status, so a table written well from the remaining
  // files still ends in kExitFailure.
  return ok ? status : kExitFailure;
}

}  // namespace

Command addStationsCommand(CLI::App& app) {
  // CLI11 writes the parsed values into these fields after this function has returned, so they
  // live on the heap, kept by the callback's copy of the pointer.
  auto options = std::make_shared<StationsOptions>();
  CLI::App* command = app.add_subcommand(
      "stations",
      "One line per station block of the run files: identifier, hardware, channels, trace "
      "length, sampling frequency, thresholds, trigger kinds, GPS and UTC time (see quarvel "
      "schema).");
  command->add_option("FILE", options->files, "run files or directories of run files")->required();
  command
      ->add_option("--event", options->event, "only the blocks of the event with this identifier")
      ->check(int32Check());
  addRecordFormatOption(*command, options->format);
  return {command, [options] { return runStations(*options); }};
}

}  // namespace quarvel_tool
