#include "tools/command_options.h"

#include <set>

#include "tools/number_lists.h"

namespace quarvel_tool {

CLI::Option* addRecordFormatOption(CLI::App& command, RecordFormat& format) {
  return command
      .add_option("--format", format,
                  "text (aligned columns, the default), csv, or json (JSON Lines)")
      ->transform(CLI::CheckedTransformer(recordFormatNames(), CLI::ignore_case))
      ->option_text("text|csv|json");
}

bool parseGpsTime(const std::string& text, int64_t& nanoseconds) {
  constexpr int kDecimals = 9;
  constexpr int64_t kLargestSeconds = 1LL << 32;  // beyond any 32-bit time stamp
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  if (whole.empty() || whole.size() > 10 || fraction.size() > kDecimals) return false;
  if (point != std::string::npos && fraction.empty()) return false;
  for (char c : whole + fraction) {
    if (c < '0' || c > '9') return false;
  }
  const int64_t seconds = std::stoll(whole);
  if (seconds > kLargestSeconds) return false;
  int64_t part = 0;
  for (int i = 0; i < kDecimals; ++i) {
    part = part * 10 + (i < static_cast<int>(fraction.size()) ? fraction[i] - '0' : 0);
  }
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

CLI::Validator numberListCheck(long lowest, long highest) {
  return CLI::Validator(
      [lowest, highest](std::string& text) {
        std::set<long> numbers;
        return parseNumberList(text, lowest, highest, numbers);
      },
      "LIST");
}

}  // namespace quarvel_tool
