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

CLI::Validator numberListCheck(long lowest, long highest) {
  return CLI::Validator(
      [lowest, highest](std::string& text) {
        std::set<long> numbers;
        return parseNumberList(text, lowest, highest, numbers);
      },
      "LIST");
}

}  // namespace quarvel_tool
