/*
 * Breaks long help lines in two stages: CLI11 lays out the text with descriptions at a fixed
 * column, then lines over the limit are refilled word by word. Both stages share one column
 * constant, since the wrapper finds a description by its position.
 */
#include "tools/help_format.h"

#include <sstream>
#include <vector>

namespace quarvel_tool {

namespace {

constexpr size_t kOptionColumn = 30;

// Words of `text` on lines of at most `width - indent` characters after an
// indent of `indent` blanks; the first line's indent is already written.
void wrapWords(const std::string& text, size_t indent, std::string& out) {
  std::istringstream words(text);
  std::string word;
  size_t used = indent;
  bool first = true;
  while (words >> word) {
    // The 1 is the blank before the word. A word too long for a line of its own is written whole
    // and overruns the width.
    if (!first && used + 1 + word.size() > kHelpWidth) {
      out += '\n' + std::string(indent, ' ');
      used = indent;
      first = true;
    }
    if (!first) {
      out += ' ';
      ++used;
    }
    out += word;
    used += word.size();
    first = false;
  }
}

class WrappingFormatter : public CLI::Formatter {
 public:
  WrappingFormatter() { column_width(kOptionColumn); }
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    return wrapHelp(CLI::Formatter::make_help(app, std::move(name), mode), kOptionColumn);
  }
};

}  // namespace

std::string wrapHelp(const std::string& text, size_t column) {
  std::istringstream lines(text);
  std::string line;
  std::string out;
  while (std::getline(lines, line)) {
    if (line.size() <= kHelpWidth) {
      out += line + '\n';
      continue;
    }
    // With column 30, an entry has a blank at index 29 and its description starts at index 30.
    // Other long lines are refilled from column 0 and lose their leading blanks.
    const bool entry = line.rfind("  ", 0) == 0 && line.size() > column &&
                       line[column - 1] == ' ' && line[column] != ' ';
    const size_t indent = entry ? column : 0;
    out += line.substr(0, indent);
    wrapWords(line.substr(indent), indent, out);
    out += '\n';
  }
  return out;
}

std::shared_ptr<CLI::Formatter> wrappingFormatter() {
  return std::make_shared<WrappingFormatter>();
}

}  // namespace quarvel_tool
