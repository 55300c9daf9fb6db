#include "tools/number_lists.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace quarvel_tool {

namespace {

// One whole decimal number, optionally negative; false for anything else.
bool parseNumber(const std::string& text, long& value) {
  if (text.empty()) return false;
  size_t start = text[0] == '-' ? 1 : 0;
  if (start == text.size()) return false;
  for (size_t i = start; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  errno = 0;
  value = std::strtol(text.c_str(), nullptr, 10);
  return errno == 0;
}

}  // namespace

std::string parseNumberList(const std::string& text, long lowest, long highest,
                            std::set<long>& numbers, std::set<long>* single) {
  // Large enough for any real selection, small enough that a typo such as
  // "1-2000000000" cannot exhaust memory.
  constexpr long kMostInOneRange = 1000000;
  if (text.empty()) return "empty list";
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find(',', begin);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(begin, end - begin);
    // A range separator is a '-' after the first character, so that a
    // negative first number stays readable.
    const size_t dash = item.find('-', 1);
    long first = 0;
    long last = 0;
    if (dash == std::string::npos) {
      if (!parseNumber(item, first)) return "'" + item + "' is not a number";
      last = first;
    } else {
      if (!parseNumber(item.substr(0, dash), first) || !parseNumber(item.substr(dash + 1), last)) {
        return "'" + item + "' is not a range of two numbers";
      }
      if (last < first) return "range '" + item + "' runs backwards";
      // Counted unsigned, the span of any two longs fits.
      const unsigned long span =
          static_cast<unsigned long>(last) - static_cast<unsigned long>(first);
      if (span >= kMostInOneRange) return "range '" + item + "' is too large";
    }
    if (first < lowest || last > highest) {
      return "'" + item + "' is outside " + std::to_string(lowest) + " to " +
             std::to_string(highest);
    }
    for (long value = first; value <= last; ++value) numbers.insert(value);
    if (single != nullptr && dash == std::string::npos) single->insert(first);
    begin = end + 1;
  }
  return "";
}

}  // namespace quarvel_tool
