// quarvel trace FILE --event ID --station LSID|--block B [--channel N]
// --format csv|npy -o OUT: the traces of one station block.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/hardware_types.h"
#include "run/views.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/event_records.h"
#include "tools/exit_status.h"
#include "tools/npy_file.h"
#include "tools/output_file.h"
#include "tools/record_output.h"
#include "tools/run_walk.h"
#include "tools/tool_output.h"
#include "tools/trace_csv.h"

namespace quarvel_tool {

namespace {

enum class TraceFormat { Csv, Npy };

// The option parser writes straight into these fields. By the time runTrace runs, either `station`
// or `block` is set and never both: the two options exclude each other, and giving neither is
// refused once parsing completes. runTrace relies on this when it dereferences `station` without a
// test.
struct TraceOptions {
  std::vector<std::string> files;
  int event = 0;
  std::optional<int> station;
  std::optional<int> block;  // the position in the event, as one station may send two
  std::optional<int> channel;
  TraceFormat format = TraceFormat::Csv;
  std::string output;
};

// `channels[i]` is the channel number of the row `samples[i]`, so both vectors grow in the same
// order. The CSV writer gets both; the .npy writer gets the rows alone, so there a channel is
// known only by its position.
struct Traces {
  std::vector<int> channels;
  std::vector<std::vector<uint16_t>> samples;  // one row per channel
};

// Channels 1 and 3 give "1,3"; an empty list gives "none", so that the error message never ends in
// empty brackets.
std::string channelList(const std::vector<int>& channels) {
  std::string text;
  for (int channel : channels) text += (text.empty() ? "" : ",") + std::to_string(channel);
  return text.empty() ? "none" : text;
}

// The trace of `channel` of the block; false when its ADC data do not hold it.
bool readChannel(const quarvel::BlockView& block, int channel, std::vector<uint16_t>& samples) {
  // The buffer takes the block's trace length before trace() fills it, so all rows of one block
  // are equally long, as writeTraceCsv needs. A block with zero samples counts as read, with an
  // empty row.
  samples.assign(block.traceLength(), 0);
  if (samples.empty()) return true;
  return static_cast<bool>(block.trace(channel, samples.data(), samples.size()));
}

// The first block of the event whose station identifier is `lsid`.
std::optional<quarvel::BlockView> stationBlock(const quarvel::EventView& event, int lsid) {
  // When two blocks share the identifier the earlier one wins; the later one can be reached only
  // by its position, with --block.
  for (const quarvel::BlockView block : event) {
    if (block.lsid() == lsid) return block;
  }
  return std::nullopt;
}

void writeFormat(std::ostream& out, TraceFormat format, const Traces& traces) {
  if (format == TraceFormat::Npy) {
    writeNpy(out, traces.samples);
  } else {
    writeTraceCsv(out, traces.channels, traces.samples);
  }
}

bool writeTraces(const TraceOptions& options, const Traces& traces) {
  // Success here does not mean that the bytes arrived: a failed write is remembered by the buffer
  // behind toolOut() and turned into an exit status by finishStandardOutput.
  if (namesStandardOutput(options.output)) {
    writeFormat(toolOut(), options.format, traces);
    return true;
  }
  OutputFile output;
  if (!output.open(options.output, true)) {
    reportError(options.output, output.error());
    return false;
  }
  std::ofstream file(output.temporaryPath(), std::ios::binary | std::ios::trunc);
  errno = 0;
  if (file) writeFormat(file, options.format, traces);
  // Closing comes before the test because the last buffered bytes are written only here; a disk
  // that fills up at this point sets the stream's fail state, and the output must then be
  // discarded, not committed.
  file.close();
  if (file.fail()) {
    const std::string reason = errno != 0 ? std::strerror(errno) : "cannot write the traces";
    output.discard();
    reportError(options.output, reason);
    return false;
  }
  if (!output.commit()) {
    reportError(options.output, output.error());
    return false;
  }
  return true;
}

// Opens the first of `files` that holds the event `id` and walks `file` to
// it; false when none does or one cannot be read (reported).
bool findEventInFiles(const std::vector<std::string>& files, int id, RunWalk& file,
                      std::string& path) {
  // `path` is set before each attempt, so on success it names the file that holds the event, and
  // the caller's later messages refer to it. The same RunWalk is reopened for each candidate.
  for (const std::string& candidate : files) {
    path = candidate;
    if (file.open(candidate) && file.findEvent(id)) return true;
    // With many files the event is in one of them; only failures count.
    if (files.size() == 1 || file.error().rfind("no event", 0) != 0) {
      reportError(candidate, file.error());
      return false;
    }
  }
  // Reached when each candidate was readable but lacked the event. The count is that of the
  // expanded list, so a directory argument counts with the files found in it.
  reportError(std::to_string(files.size()) + " files",
              "no event with identifier " + std::to_string(id));
  return false;
}

// All choices and checks come before any output: find the event, pick the block, pick the
// channels, unpack each trace, and only then write. A refusal on the way therefore leaves an
// existing output file untouched.
int runTrace(const TraceOptions& options) {
  bool ok = true;
  const std::vector<std::string> files = expandRunFiles(options.files, ok);
  if (!ok) return kExitFailure;
  // Results for standard output go to the stream already open, so the comparison with the input
  // files is needed only when a path will be opened for writing.
  if (!namesStandardOutput(options.output) && refuseInputAsOutput(options.output, files)) {
    return kExitUsage;
  }
  RunWalk file;
  std::string path;
  if (!findEventInFiles(files, options.event, file, path)) return kExitFailure;
  const std::string event = "event " + std::to_string(options.event);
  std::optional<quarvel::BlockView> block;
  std::string where;
  if (options.block) {
    const size_t count = file.event().blockCount();
    // The option's range check admits no negative position, so the cast cannot turn one into a
    // huge index. With 3 blocks, positions 0 to 2 pass and 3 is refused.
    if (static_cast<size_t>(*options.block) >= count) {
      reportError(path, event + " has no block " + std::to_string(*options.block) +
                            " (blocks: " + std::to_string(count) + ")");
      return kExitFailure;
    }
    block = file.event().block(static_cast<size_t>(*options.block));
    where = event + ", block " + std::to_string(*options.block) + " (station " +
            std::to_string(block->lsid()) + ")";
  } else {
    block = stationBlock(file.event(), *options.station);
    if (!block) {
      reportError(path, event + " has no station " + std::to_string(*options.station));
      return kExitFailure;
    }
    where = event + ", station " + std::to_string(*options.station);
  }
  const std::vector<int> present = presentChannels(*block);
  Traces traces;
  if (options.channel) {
    if (!block->channelPresent(*options.channel)) {
      reportError(path, where + " has no channel " + std::to_string(*options.channel) +
                            " (channels: " + channelList(present) + ")");
      return kExitFailure;
    }
    traces.channels = {*options.channel};
  } else {
    traces.channels = present;
  }
  // This also guarantees at least one row in `traces.samples`, which the summary line at the end
  // needs for front().
  if (traces.channels.empty() || block->isDummy()) {
    reportError(path, where + " carries no traces");
    return kExitFailure;
  }
  if (!quarvel::format::carriesAdcData(block->hardwareType())) {
    reportError(path, where + ": hardware type " + std::to_string(block->hardwareType()) +
                          " has no samples");
    return kExitFailure;
  }
  // Rows are appended in the order of `traces.channels` and filled in place. One channel that
  // cannot be unpacked fails the whole command, so no partial set of traces is written.
  for (int channel : traces.channels) {
    traces.samples.emplace_back();
    if (!readChannel(*block, channel, traces.samples.back())) {
      reportError(path, where + ": the trace of channel " + std::to_string(channel) +
                            " cannot be unpacked from the block's ADC data");
      return kExitFailure;
    }
  }
  // Decided before the write, while the path still names what it named when the command started.
  // The summary line is left out for standard output, where it would end up among the traces.
  const bool toStandardOutput = namesStandardOutput(options.output);
  if (!writeTraces(options, traces)) return kExitFailure;
  if (!toStandardOutput) {
    toolOut() << "wrote " << traces.channels.size() << " channel"
              << (traces.channels.size() == 1 ? "" : "s") << " x " << traces.samples.front().size()
              << " samples of " << where << " to " << options.output << std::endl;
  }
  return kExitSuccess;
}

}  // namespace

// The options live in a shared pointer because the parser keeps references to the fields after
// this function has returned; the copy held by the returned callback keeps them alive until the
// command has run.
Command addTraceCommand(CLI::App& app) {
  auto options = std::make_shared<TraceOptions>();
  CLI::App* command = app.add_subcommand(
      "trace",
      "The ADC traces of one station block as CSV (one row per sample) or as a NumPy .npy file "
      "(uint16, channels x samples).");
  command
      ->add_option("FILE", options->files,
                   "run files or directories; the first with the event is used")
      ->required();
  command->add_option("--event", options->event, "identifier of the event")
      ->required()
      ->check(int32Check());
  CLI::Option* station =
      command->add_option("--station", options->station, "station identifier (LSID) of the block")
          ->check(CLI::Range(0, 255));
  CLI::Option* block =
      command
          ->add_option("--block", options->block,
                       "position of the block in the event, from 0 (the stations table's "
                       "station_index); instead of --station")
          ->check(CLI::Range(0, 2147483647))
          ->excludes(station);
  station->excludes(block);
  // The exclusion alone would accept a command line with neither option, so the counts are tested
  // after the subcommand is parsed, and the throw makes it an ordinary parse error.
  command->parse_complete_callback([station, block] {
    if (station->count() == 0 && block->count() == 0) {
      throw CLI::RequiredError("--station or --block");
    }
  });
  command->add_option("--channel", options->channel, "only this channel (1 to 4)")
      ->check(CLI::Range(1, 4));
  const std::map<std::string, TraceFormat> formats = {{"csv", TraceFormat::Csv},
                                                      {"npy", TraceFormat::Npy}};
  command->add_option("--format", options->format, "csv or npy")
      ->required()
      ->transform(namedChoice(formats, "csv|npy"))
      ->option_text("csv|npy");
  command->add_option("-o,--output", options->output, "output file, - for standard output")
      ->required()
      ->check(outputPathCheck());
  return {command, [options] { return runTrace(*options); }};
}

}  // namespace quarvel_tool
