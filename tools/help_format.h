// The tool's help text within 80 columns: descriptions are wrapped at word
// boundaries, those of options and subcommands under their own column.
#ifndef QUARVEL_TOOLS_HELP_FORMAT_H
#define QUARVEL_TOOLS_HELP_FORMAT_H

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

namespace quarvel_tool {

constexpr size_t kHelpWidth = 80;

// `text` with every line longer than kHelpWidth wrapped: a line that starts
// with blanks and has its description at `column` continues under it.
std::string wrapHelp(const std::string& text, size_t column);

// A formatter that wraps what CLI11's own writes.
std::shared_ptr<CLI::Formatter> wrappingFormatter();

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_HELP_FORMAT_H
