// Options shared by several subcommands.
#ifndef QUARVEL_TOOLS_COMMAND_OPTIONS_H
#define QUARVEL_TOOLS_COMMAND_OPTIONS_H

#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/record_output.h"

namespace quarvel_tool {

// --format text|csv|json into `format`.
CLI::Option* addRecordFormatOption(CLI::App& command, RecordFormat& format);

// A check that the text is a list of numbers (see number_lists.h) between
// `lowest` and `highest`.
CLI::Validator numberListCheck(long lowest, long highest);

// A GPS time in seconds with up to nine decimals ("1300000000.0000005") as
// whole nanoseconds, exactly; false when the text is not such a time.
bool parseGpsTime(const std::string& text, int64_t& nanoseconds);
// A check that the text is such a time.
CLI::Validator gpsTimeCheck();

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_COMMAND_OPTIONS_H
