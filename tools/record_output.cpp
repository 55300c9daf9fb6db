/*
 * Turns schema rows into lines of text, CSV or JSON. A RecordWriter picks the columns of its
 * format once, when it is constructed; write() then formats each picked cell through cell() and
 * puts out the line, with the heading before the first row. finish() has to be called after the
 * last row for an empty table to get its heading. The free functions quote and escape single
 * values, and cell() builds on them.
 */
#include "tools/record_output.h"

#include <algorithm>

#include "schema/utc_time.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

using quarvel::schema::Cell;
using quarvel::schema::Column;
using quarvel::schema::Type;

namespace {

// Least widths of the text columns, for numbers of usual size.
int textWidth(const Column& column) {
  const int name = static_cast<int>(column.name.size());
  if (column.name == "utc") return 30;
  if (column.name == "gps_time_ns") return 19;
  // The longer of the two words a flag can show, "false", has 5 characters.
  if (column.type == Type::Bool) return std::max(name, 5);
  return std::max(name, 4);
}

std::string jsonString(const std::string& text) { return jsonLine(Record(text)); }

}  // namespace

const std::map<std::string, RecordFormat>& recordFormatNames() {
  static const std::map<std::string, RecordFormat> names = {
      {"text", RecordFormat::Text}, {"csv", RecordFormat::Csv}, {"json", RecordFormat::Json}};
  return names;
}

std::string cellText(const Record& value) {
  if (value.is_null()) return "-";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    if (value.empty()) return "-";
    std::string joined;
    for (const Record& item : value) {
      if (!joined.empty()) joined += ';';
      // Nested lists flatten into the same separator: [1,[2,3]] becomes 1;2;3, and a null inside
      // shows as -.
      joined += cellText(item);
    }
    return joined;
  }
  return jsonLine(value);
}

std::string jsonLine(const Record& record) {
  // An indent of -1 keeps the record on one line. The library's default error handler would throw
  // on invalid UTF-8, so the replacing one is named explicitly.
  return record.dump(-1, ' ', false, Record::error_handler_t::replace);
}

std::string jsonLine(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string csvField(const std::string& text) {
  // Text without these characters passes unquoted; otherwise each inner quote is doubled, so a"b
  // becomes "a""b".
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

RecordWriter::RecordWriter(std::ostream& out, RecordFormat format, quarvel::schema::Table table)
    : out_(out), format_(format) {
  const auto surface =
      format == RecordFormat::Text ? quarvel::schema::kText : quarvel::schema::kRecords;
  const std::vector<Column>& all = quarvel::schema::columns(table);
  for (size_t i = 0; i < all.size(); ++i) {
    if (!all[i].in(surface)) continue;
    columns_.push_back(&all[i]);
    // Rows are indexed by the position in the full table, not among the picked columns: with
    // columns 0 and 3 picked, the second output column reads row[3].
    positions_.push_back(static_cast<int>(i));
    widths_.push_back(textWidth(all[i]));
  }
}

std::string RecordWriter::cell(const Column& column, const Cell& cell) const {
  // Nulls are settled before the type is looked at, so a null flag or number cannot come out as
  // false or 0.
  if (cell.null) {
    switch (format_) {
      case RecordFormat::Text:
        return "-";
      case RecordFormat::Csv:
        return "";
      case RecordFormat::Json:
        return "null";
    }
  }
  if (column.type == Type::String) {
    if (format_ == RecordFormat::Json) return jsonString(cell.text);
    return format_ == RecordFormat::Csv ? csvField(cell.text) : cell.text;
  }
  if (column.type == Type::Bool) {
    return cell.number != 0 ? "true" : "false";
  }
  return std::to_string(cell.number);
}

void RecordWriter::writeHeading() {
  headingWritten_ = true;
  if (format_ == RecordFormat::Json) return;
  std::string line;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const std::string& name = columns_[i]->name;
    if (format_ == RecordFormat::Csv) {
      line += (i == 0 ? "" : ",") + name;
      continue;
    }
    if (i > 0) line += ' ';
    line += name;
    if (i + 1 < columns_.size() && static_cast<int>(name.size()) < widths_[i]) {
      line.append(widths_[i] - name.size(), ' ');
    }
  }
  out_ << line << '\n';
}

void RecordWriter::widen(const std::string& name, int width) {
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i]->name == name) widths_[i] = std::max(widths_[i], width);
  }
}

void RecordWriter::finish() {
  if (!headingWritten_) writeHeading();
}

void RecordWriter::write(const quarvel::schema::Row& row) {
  if (!headingWritten_) writeHeading();
  std::string line;
  if (format_ == RecordFormat::Json) line += '{';
  for (size_t i = 0; i < columns_.size(); ++i) {
    const std::string text = cell(*columns_[i], row[positions_[i]]);
    switch (format_) {
      case RecordFormat::Json:
        line += (i == 0 ? "\"" : ",\"") + columns_[i]->name + "\":" + text;
        break;
      case RecordFormat::Csv:
        line += (i == 0 ? "" : ",") + text;
        break;
      case RecordFormat::Text:
        if (i > 0) line += ' ';
        line += text;
        // The last column gets no padding, which would only trail the line. Text longer than its
        // width pushes the rest to the right instead of being cut.
        if (i + 1 < columns_.size() && static_cast<int>(text.size()) < widths_[i]) {
          line.append(widths_[i] - text.size(), ' ');
        }
    }
  }
  if (format_ == RecordFormat::Json) line += '}';
  out_ << line << '\n';
}

bool leapSecondsReadable() {
  std::string error;
  if (quarvel::schema::LeapSeconds::system(&error) != nullptr) return true;
  toolErr() << "quarvel: " << error << std::endl;
  return false;
}

}  // namespace quarvel_tool
