// quarvel: looks into DAQ run files, checks and cuts them, and writes
// synthetic ones.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "reader/quarvel.h"
#include "tools/commands.h"
#include "tools/exit_status.h"
#include "tools/help_format.h"
#include "tools/suggestions.h"
#include "tools/tool_output.h"

namespace {

using quarvel_tool::nearestName;

std::vector<std::string> subcommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
  return names;
}

std::vector<std::string> optionNames(const CLI::App& command, const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* owner : {&command, &app}) {
    for (const CLI::Option* option : owner->get_options()) {
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
  }
  return names;
}

// The first word of the command line that is not an option of the tool.
std::string firstWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--log-level") {
      ++i;
      continue;
    }
    if (word.rfind("-", 0) != 0) return word;
  }
  return "";
}

// "unknown option '--evnt' of stations; did you mean '--event'?" for the
// first option of `words` that `command` does not know; empty when none.
std::string unknownOption(const CLI::App& command, const CLI::App& app,
                          const std::vector<std::string>& words) {
  const std::vector<std::string> known = optionNames(command, app);
  for (const std::string& word : words) {
    if (word.rfind("--", 0) != 0 || word == "--") continue;
    const std::string typed = word.substr(0, word.find('='));
    if (std::find(known.begin(), known.end(), typed) != known.end()) continue;
    std::string line = "unknown option '" + typed + "'";
    if (&command != &app) line += " of " + command.get_name();
    const std::string near = nearestName(typed, known);
    if (!near.empty()) line += "; did you mean '" + near + "'?";
    return line;
  }
  return "";
}

// One line for a word that names no subcommand or option, with a
// suggestion when one is near; false when there is nothing to say.
bool reportUnknown(const CLI::App& app, int argc, char** argv) {
  const std::string word = firstWord(argc, argv);
  const std::vector<std::string> names = subcommandNames(app);
  std::string line;
  if (!word.empty() && std::find(names.begin(), names.end(), word) == names.end()) {
    line = "unknown subcommand '" + word + "'";
    const std::string near = nearestName(word, names);
    if (!near.empty()) line += "; did you mean '" + near + "'?";
  } else {
    const CLI::App* command = word.empty() ? &app : app.get_subcommand(word);
    line = unknownOption(*command, app, std::vector<std::string>(argv + 1, argv + argc));
  }
  if (line.empty()) return false;
  quarvel_tool::toolErr() << "quarvel: " << line << "\nRun with --help for more information."
                          << std::endl;
  return true;
}

int runTool(int argc, char** argv) {
  using namespace quarvel_tool;
  CLI::App app{
      "Looks into DAQ run files of the radio-detector array, checks and cuts them, "
      "and writes synthetic ones.",
      "quarvel"};
  app.formatter(wrappingFormatter());
  app.require_subcommand(1);
  // Options of the tool itself may also follow the subcommand.
  app.fallthrough();
  app.set_version_flag("--version", std::string("quarvel ") + getQuarvelVersionString());
  int logLevel = -1;
  app.add_option("--log-level", logLevel,
                 "show the library's own diagnostics up to this level (0 to 3) on standard error")
      ->check(CLI::Range(0, 3));

  const std::vector<Command> commands = {
      addInfoCommand(app),   addEventsCommand(app),     addStationsCommand(app),
      addTraceCommand(app),  addCheckCommand(app),      addExtractCommand(app),
      addDumpCommand(app),   addSynthCommand(app),      addSchemaCommand(app),
      addServeCommand(app),  addCompletionCommand(app), addManPageCommand(app),
      addSalvageCommand(app)};

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() != 0 && reportUnknown(app, argc, argv)) return kExitUsage;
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
