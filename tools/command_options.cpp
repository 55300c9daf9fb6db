/*
 * Turns command-line text into values the commands can use, and refuses bad text while the line is
 * being parsed. The validators follow the CLI11 convention: an empty string accepts, any other
 * string is the refusal shown to the user. The GPS time and number list checks throw away what
 * they parse, so a command has to convert the accepted text again. File arguments are expanded in
 * a separate step, which reports problems itself and signals them through a flag.
 */
#include "tools/command_options.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <set>

#include "reader/quarvel.h"
#include "tools/number_lists.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

CLI::Option* addRecordFormatOption(CLI::App& command, RecordFormat& format) {
  return command
      .add_option("--format", format,
                  "text (aligned columns, the default), csv, or json (JSON Lines)")
      ->transform(namedChoice(recordFormatNames(), "text|csv|json"))
      ->option_text("text|csv|json");
}

namespace {

// A name as the DAQ gives its files: of its length, with the prefix of a run
// mode, a run number and a file number.
bool isDaqFileName(const char* name) {
  // Run and file numbers must be above zero, so a name where either reads as 0 is passed over in a
  // directory, though it can still be given directly.
  return validateKovoFileName(name) && getModeFromFileName(name) > 0 &&
         extractRunIdFileNoFromFilename(name) > 0 && extractFileIdFileNoFromFilename(name) > 0;
}

}  // namespace

// The flag is only ever cleared here, so the caller must set it to true beforehand.
std::vector<std::string> expandRunFiles(const std::vector<std::string>& arguments, bool& ok) {
  std::vector<std::string> files;
  for (const std::string& argument : arguments) {
    struct stat info;
    if (stat(argument.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      files.push_back(argument);  // opening it tells what is wrong
      continue;
    }
    std::vector<std::string> names;
    if (DIR* directory = opendir(argument.c_str())) {
      while (const dirent* entry = readdir(directory)) {
        if (isDaqFileName(entry->d_name)) names.push_back(entry->d_name);
      }
      closedir(directory);
    }
    if (names.empty()) {
      reportError(argument, "no run files in the directory");
      ok = false;
      continue;
    }
    // readdir promises no order, so names are sorted within each directory; the arguments
    // themselves keep the order they were given in.
    std::sort(names.begin(), names.end());
    // back() needs a non-empty string, which holds because stat fails on an empty argument and the
    // loop has moved on.
    const std::string prefix = argument.back() == '/' ? argument : argument + "/";
    for (const std::string& name : names) files.push_back(prefix + name);
  }
  return files;
}

// Takes "12" and "12.5" but not ".5", "12." or "-1". The result is written only on success.
bool parseGpsTime(const std::string& text, int64_t& nanoseconds) {
  constexpr int kDecimals = 9;
  constexpr int64_t kLargestSeconds = 1LL << 32;  // beyond any 32-bit time stamp
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  // At most ten digits keeps std::stoll below from overflowing, and ten are enough for the largest
  // value, 4294967296.
  if (whole.empty() || whole.size() > 10 || fraction.size() > kDecimals) return false;
  if (point != std::string::npos && fraction.empty()) return false;
  for (char c : whole + fraction) {
    if (c < '0' || c > '9') return false;
  }
  const int64_t seconds = std::stoll(whole);
  if (seconds > kLargestSeconds) return false;
  int64_t part = 0;
  for (int i = 0; i < kDecimals; ++i) {
    // Missing decimals count as zeros: "12.5" gives a part of 500000000, and 12500000000
    // nanoseconds in all. Integer arithmetic keeps every digit, which a double could not.
    part = part * 10 + (i < static_cast<int>(fraction.size()) ? fraction[i] - '0' : 0);
  }
  // The limit on seconds keeps this near 4.3e18 at most, within the 9.2e18 an int64_t can hold.
  nanoseconds = seconds * 1000000000LL + part;
  return true;
}

CLI::Validator gpsTimeCheck() {
  return CLI::Validator(
      [](std::string& text) {
        int64_t ignored = 0;
        return parseGpsTime(text, ignored) ? std::string()
                                           : "'" + text + "' is not a GPS time in seconds";
      },
      "SECONDS");
}

CLI::Validator outputPathCheck() {
  return CLI::Validator(
      [](std::string& text) { return text.empty() ? "an empty path names no file" : ""; }, "");
}

CLI::Validator int32Check() {
  return CLI::Range(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

CLI::Validator unsignedNumberCheck() {
  return CLI::Validator(
      [](std::string& text) {
        const std::string refusal = "'" + text + "' is not a whole number from 0 to " +
                                    std::to_string(std::numeric_limits<uint64_t>::max());
        // strtoull accepts a minus sign and wraps round, turning "-1" into 18446744073709551615,
        // so signs are refused first.
        if (text.find('-') != std::string::npos) return refusal;
        // Decimal and hexadecimal numbers too large are clamped by the
        // conversion; other forms are its own to judge.
        const bool hexadecimal = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
        const std::string digits = hexadecimal ? text.substr(2) : text;
        const char* allowed = hexadecimal ? "0123456789abcdefABCDEF" : "0123456789";
        if (!digits.empty() && digits.find_first_not_of(allowed) == std::string::npos) {
          // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE
          // would refuse a good number. 18446744073709551616 is the first decimal refused.
          errno = 0;
          std::strtoull(digits.c_str(), nullptr, hexadecimal ? 16 : 10);
          if (errno == ERANGE) return refusal;
        }
        return std::string();
      },
      "");
}

// The bounds are captured by value because the check runs during parsing, after this function has
// returned.
CLI::Validator numberListCheck(long lowest, long highest) {
  return CLI::Validator(
      [lowest, highest](std::string& text) {
        std::set<long> numbers;
        return parseNumberList(text, lowest, highest, numbers);
      },
      "LIST");
}

}  // namespace quarvel_tool
