// Options shared by several subcommands.
#ifndef QUARVEL_TOOLS_COMMAND_OPTIONS_H
#define QUARVEL_TOOLS_COMMAND_OPTIONS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/record_output.h"

namespace quarvel_tool {

// A check that takes only the names of `choices` (in any letter case) and
// turns the text into the number it names.
template <typename T>
CLI::Validator namedChoice(const std::map<std::string, T>& choices, const std::string& shown) {
  std::map<std::string, std::string> numbers;
  for (const auto& [name, value] : choices) {
    numbers[name] = std::to_string(static_cast<long long>(value));
  }
  return CLI::Validator(
      [numbers, shown](std::string& text) {
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto found = numbers.find(lower);
        if (found == numbers.end()) return "'" + text + "' is not one of " + shown;
        text = found->second;
        return std::string();
      },
      shown);
}

// --format text|csv|json into `format`.
CLI::Option* addRecordFormatOption(CLI::App& command, RecordFormat& format);

// The run files named on the command line: a directory stands for the run
// files in it (names the DAQ gives its files, in name order). A directory
// without any is reported and left out; `ok` becomes false then.
std::vector<std::string> expandRunFiles(const std::vector<std::string>& arguments, bool& ok);

// A check that the text is a list of numbers (see number_lists.h) between
// `lowest` and `highest`.
CLI::Validator numberListCheck(long lowest, long highest);

// A check that an output path is not empty: an empty one names no file, and
// would be found out only when the written file is to be renamed.
CLI::Validator outputPathCheck();

// A check that the text is a whole number of 32 bits, as event identifiers
// and run and file numbers are: the conversion would refuse a larger one
// without saying what the option takes.
CLI::Validator int32Check();

// A check that the text is a whole number from 0 to the largest uint64_t:
// the conversion would wrap a negative one and clamp a larger one.
CLI::Validator unsignedNumberCheck();

// A GPS time in seconds with up to nine decimals ("1300000000.0000005") as
// whole nanoseconds, exactly; false when the text is not such a time.
bool parseGpsTime(const std::string& text, int64_t& nanoseconds);
// A check that the text is such a time.
CLI::Validator gpsTimeCheck();

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_COMMAND_OPTIONS_H
