// quarvel stations FILE [--event ID]: one line per station block.
#include <memory>
#include <optional>
#include <string>

#include "reader/quarvel.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/event_records.h"
#include "tools/event_table.h"

namespace quarvel_tool {

namespace {

struct StationsOptions {
  std::string file;
  std::optional<int> event;
  RecordFormat format = RecordFormat::Text;
};

void writeStations(RecordWriter& writer) {
  int index = 0;
  for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
       block = getKovoEventNextLsData()) {
    writer.write(stationRecord(index++));
  }
}

int runStations(const StationsOptions& options) {
  return writeEventTable(options.file, options.format, stationColumns(), options.event,
                         writeStations);
}

}  // namespace

Command addStationsCommand(CLI::App& app) {
  auto options = std::make_shared<StationsOptions>();
  CLI::App* command = app.add_subcommand(
      "stations",
      "One line per station block: identifier, hardware, channels, trace length, sampling "
      "frequency, thresholds, trigger kinds, GPS time.");
  command->add_option("FILE", options->file, "run file")->required();
  command->add_option("--event", options->event,
                      "only the blocks of the event with this identifier");
  addRecordFormatOption(*command, options->format);
  return {command, [options] { return runStations(*options); }};
}

}  // namespace quarvel_tool
