// The subcommands of the quarvel tool. Each add…Command function registers
// its subcommand with its options on `app` and returns what runs it once the
// command line has been parsed; the run gives the exit status.
#ifndef QUARVEL_TOOLS_COMMANDS_H
#define QUARVEL_TOOLS_COMMANDS_H

#include <functional>

#include <CLI/CLI.hpp>

namespace quarvel_tool {

struct Command {
  CLI::App* app;             // the subcommand
  std::function<int()> run;  // runs it; returns the exit status
};

Command addInfoCommand(CLI::App& app);
Command addEventsCommand(CLI::App& app);
Command addStationsCommand(CLI::App& app);
Command addTraceCommand(CLI::App& app);
Command addCheckCommand(CLI::App& app);
Command addExtractCommand(CLI::App& app);
Command addDumpCommand(CLI::App& app);
Command addSynthCommand(CLI::App& app);
Command addSchemaCommand(CLI::App& app);
Command addServeCommand(CLI::App& app);
// Hidden: the bash completion script and the man page of `app`.
Command addCompletionCommand(CLI::App& app);
Command addManPageCommand(CLI::App& app);
Command addSalvageCommand(CLI::App& app);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_COMMANDS_H
