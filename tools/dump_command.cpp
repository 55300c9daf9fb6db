// quarvel dump FILE --event ID [--station LSID]: the library's record dumps.
#include <memory>
#include <optional>
#include <string>

#include "reader/quarvel.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/run_file.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

// Filled by the parser through the references given to it. `station` stays empty when the option
// is absent, so identifier 0 can still be asked for.
struct DumpOptions {
  std::string file;
  int event = 0;
  std::optional<int> station;
  bool header = false;
  bool shortBlocks = false;
};

std::string blockDump(EVENTBODY* block, bool shortForm) {
  return shortForm ? kovo::dumpLSDataShort(block) : kovo::dumpLSData(block);
}

// Looks up the event, and the station if one is named, before anything is written, so a failed
// lookup leaves the output empty.
int runDump(const DumpOptions& options) {
  RunFile file;
  if (!file.open(options.file)) {
    reportError(options.file, file.error());
    return kExitFailure;
  }
  // Taken now: the walk to the event leaves the header in place, but the
  // dump belongs in front of the event's.
  const std::string header = options.header ? kovo::dumpKovoFileHeader(getKovoFileHeader()) : "";
  if (!file.findEvent(options.event)) {
    reportError(options.file, file.error());
    return kExitFailure;
  }
  std::ostream& out = toolOut();
  if (options.station) {
    if (!file.selectStation(*options.station)) {
      reportError(options.file, file.error());
      return kExitFailure;
    }
    // The block is taken from the library's global actEventbodyP, so selectStation has to succeed
    // first.
    out << header << kovo::dumpEventShort(actEvent.getEvent())
        << blockDump(actEventbodyP, options.shortBlocks);
    out.flush();
    return kExitSuccess;
  }
  out << header << kovo::dumpEventShort(actEvent.getEvent());
  // The library keeps the place in the current event between these two calls, and null ends the
  // walk; with no block at all, just the event's own dump is written.
  for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
       block = getKovoEventNextLsData()) {
    out << blockDump(block, options.shortBlocks);
  }
  out.flush();
  return kExitSuccess;
}

}  // namespace

Command addDumpCommand(CLI::App& app) {
  // Parsing happens after this function has returned, so the options live on the heap: the parser
  // holds references into them, and the pointer copied into the returned lambda keeps them alive
  // for the run.
  auto options = std::make_shared<DumpOptions>();
  CLI::App* command =
      app.add_subcommand("dump", "The library's record dumps of one event and its station blocks.");
  command->add_option("FILE", options->file, "run file")->required();
  command->add_option("--event", options->event, "identifier of the event")
      ->required()
      ->check(int32Check());
  command->add_option("--station", options->station, "only the block of this station (LSID)")
      ->check(CLI::Range(0, 255));
  command->add_flag("--header", options->header, "the file header's dump first");
  command->add_flag("--short", options->shortBlocks,
                    "the short dump of each block (fixed fields only)");
  return {command, [options] { return runDump(*options); }};
}

}  // namespace quarvel_tool
