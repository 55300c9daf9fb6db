// quarvel synth -o OUT: a realistic synthetic run file, through the writer.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "synthetic/synthetic_run.h"
#include "tools/base_name.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/hardware_names.h"
#include "tools/output_file.h"
#include "tools/tool_output.h"
#include "writer/writer.h"

namespace quarvel_tool {

namespace {

struct SynthOptions {
  std::string output;
  int events = 20;
  uint64_t seed = 1;
  // Left empty when --hardware is not given, in which case nothing is added to the settings below.
  std::vector<int> hardware;
  // Optional, so that a number given on the command line, 0 included, can be told from none given.
  std::optional<int> run;
  std::optional<int> file;
};

// Settings are filled from the weakest source to the strongest: the defaults, then the output's
// file name, then the explicit options. Only then is the output opened and the run written.
int runSynth(const SynthOptions& options) {
  quarvel::synthetic::SyntheticRunSettings settings;
  settings.events = options.events;
  settings.seed = options.seed;
  settings.hardware.insert(options.hardware.begin(), options.hardware.end());
  // A DAQ file name gives the run and file number, so that name and header agree.
  const std::string name = baseName(options.output);
  // Only the base name is examined, so directories in the path play no part. With kv000042.f0001
  // the run becomes 42 and the file 1; a number that is not positive leaves the default in place.
  if (validateKovoFileName(name.c_str())) {
    const int run = extractRunIdFileNoFromFilename(name.c_str());
    const int file = extractFileIdFileNoFromFilename(name.c_str());
    if (run > 0) settings.runId = run;
    if (file > 0) settings.fileId = file;
  }
  // These must stay after the file name's numbers so that --run and --file win over them. Each is
  // applied by itself: --run 7 with kv000042.f0001 gives run 7, file 1.
  if (options.run) settings.runId = *options.run;
  if (options.file) settings.fileId = *options.file;

  OutputFile output;
  if (!output.open(options.output)) {
    reportError(options.output, output.error());
    return kExitFailure;
  }
  // Filled in by the writer through the pointer, and reported only once the write has succeeded.
  long blocks = 0;
  const quarvel::writer::Status status =
      quarvel::synthetic::writeSyntheticRun(output.temporaryPath(), settings, &blocks);
  // Returning here skips commit(), so an incomplete run is never committed as the output.
  if (!status) {
    reportError(options.output, output.naming(status.message));
    return kExitFailure;
  }
  // Committing can fail even after a good write, so success is reported only past this point.
  if (!output.commit()) {
    reportError(options.output, output.error());
    return kExitFailure;
  }
  // The run, file and seed printed are the values finally used, wherever they came from, so the
  // seed can be given again to repeat the run with the same options.
  toolOut() << "wrote " << settings.events << " events with " << blocks << " station blocks (run "
            << settings.runId << ", file " << settings.fileId << ", seed " << settings.seed
            << ") to " << options.output << std::endl;
  return kExitSuccess;
}

}  // namespace

Command addSynthCommand(CLI::App& app) {
  // Shared with the returned callback, because the option bindings below refer to these fields
  // when the command line is parsed, after this function has ended.
  auto options = std::make_shared<SynthOptions>();
  CLI::App* command = app.add_subcommand(
      "synth",
      "Writes a realistic synthetic run file: several stations of mixed hardware types and "
      "versions per event, noise plus a pulse in the traces, increasing event times, plausible "
      "trigger kinds and thresholds. The same seed gives the same bytes.");
  command->add_option("-o,--output", options->output, "run file to write")
      ->required()
      ->check(outputPathCheck());
  // Zero is accepted and asks for a run without events.
  command->add_option("--events", options->events, "number of events (default 20)")
      ->check(CLI::Range(0, quarvel::synthetic::kMostEvents));
  command->add_option("--seed", options->seed, "seed of the random choices (default 1)")
      ->check(unsignedNumberCheck());
  command
      ->add_option("--hardware", options->hardware,
                   "hardware types of the stations, e.g. german,dutch (default all four)")
      ->delimiter(',')
      ->transform(namedChoice(hardwareTypesOnInput(), "german, dutch, french or dummy"))
      ->option_text("german,dutch,french,dummy");
  command
      ->add_option("--run", options->run,
                   "run number (default: from a DAQ file name such as kv000042.f0001, else 1)")
      ->check(int32Check());
  command
      ->add_option("--file", options->file, "file number (default: from a DAQ file name, else 1)")
      ->check(int32Check());
  return {command, [options] { return runSynth(*options); }};
}

}  // namespace quarvel_tool
