// quarvel: looks into DAQ run files, checks and cuts them, and writes
// synthetic ones.
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "reader/quarvel.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/tool_output.h"

namespace {

int runTool(int argc, char** argv) {
  using namespace quarvel_tool;
  CLI::App app{
      "Looks into DAQ run files of the radio-detector array, checks and cuts them, "
      "and writes synthetic ones.",
      "quarvel"};
  app.require_subcommand(1);
  // Options of the tool itself may also follow the subcommand.
  app.fallthrough();
  app.set_version_flag("--version", std::string("quarvel ") + getQuarvelVersionString());
  int logLevel = -1;
  app.add_option("--log-level", logLevel,
                 "show the library's own diagnostics up to this level (0 to 3) on standard error")
      ->check(CLI::Range(0, 3));

  const std::vector<Command> commands = {
      addInfoCommand(app),  addEventsCommand(app),  addStationsCommand(app), addTraceCommand(app),
      addCheckCommand(app), addExtractCommand(app), addDumpCommand(app),     addSynthCommand(app)};

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error, toolOut(), toolErr());
    return status == 0 ? kExitSuccess : kExitUsage;
  }
  if (logLevel >= 0) showLibraryDiagnostics(logLevel);
  for (const Command& command : commands) {
    if (command.app->parsed()) return command.run();
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  quarvel_tool::takeOverStandardStreams();
  int status = quarvel_tool::kExitFailure;
  try {
    status = runTool(argc, argv);
  } catch (const std::exception& error) {
    // Memory running out for a large table, say: a message, not an abort.
    quarvel_tool::toolErr() << "quarvel: " << error.what() << std::endl;
  }
  status = quarvel_tool::finishStandardOutput(status);
  quarvel_tool::restoreStandardStreams();
  return status;
}
