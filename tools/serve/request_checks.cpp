/*
 * Turns the text of request parameters into checked values. The constructor refuses unknown and
 * repeated names first, so the lookups behind the other methods can take the first match as the
 * one value. An absent parameter gives nullopt or the caller's default, except for number lists,
 * which are required; a malformed one throws ParameterError with a message that quotes a shortened
 * form of it. Whole numbers go through segmentNumber(), which also serves path segments and
 * answers nullopt instead of throwing.
 */
#include "tools/serve/request_checks.h"

#include "tools/command_options.h"
#include "tools/number_lists.h"

namespace quarvel_serve {

namespace {

std::string quoted(const std::string& text) {
  // Parameters come from anywhere; the message shows at most a short, plain prefix.
  std::string shown;
  // Control characters and bytes outside ASCII become '?', and after 40 bytes the text ends in
  // "...". The cut counts bytes, so a multi-byte character shows as several question marks.
  for (char c : text.substr(0, 40)) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
  return "'" + shown + (text.size() > 40 ? "...'" : "'");
}

}  // namespace

Parameters::Parameters(std::multimap<std::string, std::string> values,
                       std::set<std::string> allowed)
    : values_(std::move(values)) {
  // Reads values_, not `values`, which has been moved from by now.
  for (const auto& [name, text] : values_) {
    if (allowed.count(name) == 0) throw ParameterError("unknown parameter " + quoted(name));
    if (values_.count(name) > 1) throw ParameterError("parameter " + quoted(name) + " given twice");
  }
}

const std::string* Parameters::value(const std::string& name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? nullptr : &found->second;
}

bool Parameters::has(const std::string& name) const { return value(name) != nullptr; }

std::optional<std::string> Parameters::text(const std::string& name) const {
  const std::string* found = value(name);
  if (found == nullptr) return std::nullopt;
  return *found;
}

std::optional<int64_t> Parameters::number(const std::string& name, int64_t lowest,
                                          int64_t highest) const {
  const std::string* text = value(name);
  if (text == nullptr) return std::nullopt;
  // segmentNumber() checks the upper bound and refuses signs, which leaves the lower bound to test
  // here. With bounds 1 to 100, "0", "101", "-5" and "" all end in the same message.
  const std::optional<int64_t> parsed = segmentNumber(*text, highest);
  if (!parsed || *parsed < lowest) {
    throw ParameterError("bad value " + quoted(*text) + " for '" + name +
                         "': expected a whole number from " + std::to_string(lowest) + " to " +
                         std::to_string(highest));
  }
  return parsed;
}

int64_t Parameters::number(const std::string& name, int64_t lowest, int64_t highest,
                           int64_t otherwise) const {
  return number(name, lowest, highest).value_or(otherwise);
}

std::string Parameters::choice(const std::string& name, const std::vector<std::string>& choices,
                               const std::string& otherwise) const {
  const std::string* text = value(name);
  if (text == nullptr) return otherwise;
  // Collects the choices passed over, for the message; by the time it is needed the loop has been
  // through them all.
  std::string list;
  for (const std::string& choice : choices) {
    if (choice == *text) return choice;
    list += (list.empty() ? "" : ", ") + choice;
  }
  throw ParameterError("bad value " + quoted(*text) + " for '" + name + "': expected one of " +
                       list);
}

std::optional<int64_t> Parameters::gpsTime(const std::string& name) const {
  const std::string* text = value(name);
  if (text == nullptr) return std::nullopt;
  int64_t nanoseconds = 0;
  if (!quarvel_tool::parseGpsTime(*text, nanoseconds)) {
    throw ParameterError("bad value " + quoted(*text) + " for '" + name +
                         "': expected a GPS time in seconds, such as 1300000000.25");
  }
  return nanoseconds;
}

std::set<long> Parameters::numberList(const std::string& name, long lowest, long highest,
                                      size_t most) const {
  const std::string* text = value(name);
  if (text == nullptr) throw ParameterError("parameter '" + name + "' is required");
  std::set<long> numbers;
  // A range is counted before it is expanded, so that 0-2000000000 costs nothing.
  size_t count = 0;
  size_t start = 0;
  while (start <= text->size()) {
    const size_t comma = text->find(',', start);
    const std::string item =
        text->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // The search starts at the second character, so a leading minus is not taken for a range dash.
    const size_t dash = item.find('-', 1);
    if (dash != std::string::npos) {
      const auto low = segmentNumber(item.substr(0, dash), highest);
      const auto high = segmentNumber(item.substr(dash + 1), highest);
      // 10-20 counts 20 - 10 + 1 = 11, so 1,4,10-20 comes to 13. A range that is reversed,
      // malformed or above `highest` adds nothing here and is left for parseNumberList() to judge.
      if (low && high && *high >= *low) count += static_cast<size_t>(*high - *low + 1);
    } else {
      ++count;
    }
    // Tested after each item, so a long list stops early. Repeats count every time, although the
    // resulting set would hold them once.
    if (count > most) {
      throw ParameterError("too many numbers in '" + name + "': at most " + std::to_string(most));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const std::string problem = quarvel_tool::parseNumberList(*text, lowest, highest, numbers);
  if (!problem.empty()) {
    throw ParameterError("bad value " + quoted(*text) + " for '" + name + "': " + problem);
  }
  return numbers;
}

std::optional<int64_t> segmentNumber(const std::string& text, int64_t highest) {
  // Eighteen digits reach at most 999999999999999999, below the int64_t limit of about 9.22e18, so
  // the sum in the loop cannot overflow. Leading zeros count towards the eighteen.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > highest) return std::nullopt;
  return value;
}

}  // namespace quarvel_serve
