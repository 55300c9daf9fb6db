// Checks of request parameters: each gives the value or a message for the
// 400 answer that names the parameter and says what it must be.
#ifndef QUARVEL_TOOLS_SERVE_REQUEST_CHECKS_H
#define QUARVEL_TOOLS_SERVE_REQUEST_CHECKS_H

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarvel_serve {

class ParameterError {
 public:
  explicit ParameterError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// The parameters of one request, looked up by name; every check that fails
// throws ParameterError, which the server answers with 400.
class Parameters {
 public:
  Parameters(std::multimap<std::string, std::string> values, std::set<std::string> allowed);
  bool has(const std::string& name) const;
  // The value as given, when there is one.
  std::optional<std::string> text(const std::string& name) const;
  // A whole number from `lowest` to `highest`, or `otherwise` when absent.
  int64_t number(const std::string& name, int64_t lowest, int64_t highest, int64_t otherwise) const;
  std::optional<int64_t> number(const std::string& name, int64_t lowest, int64_t highest) const;
  // One of `choices`, or `otherwise` when absent.
  std::string choice(const std::string& name, const std::vector<std::string>& choices,
                     const std::string& otherwise) const;
  // A GPS time in seconds with up to nine decimals, as nanoseconds.
  std::optional<int64_t> gpsTime(const std::string& name) const;
  // A list of whole numbers from `lowest` to `highest`, such as 1,4,10-20,
  // with at most `most` numbers.
  std::set<long> numberList(const std::string& name, long lowest, long highest, size_t most) const;

 private:
  const std::string* value(const std::string& name) const;
  std::multimap<std::string, std::string> values_;
};

// A path segment of digits as a number up to `highest`; nullopt otherwise.
std::optional<int64_t> segmentNumber(const std::string& text, int64_t highest);

}  // namespace quarvel_serve

#endif  // QUARVEL_TOOLS_SERVE_REQUEST_CHECKS_H
