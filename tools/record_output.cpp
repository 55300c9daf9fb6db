#include "tools/record_output.h"

#include <utility>

namespace quarvel_tool {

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
      joined += cellText(item);
    }
    return joined;
  }
  return jsonLine(value);
}

std::string jsonLine(const Record& record) {
  return record.dump(-1, ' ', false, Record::error_handler_t::replace);
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

RecordWriter::RecordWriter(std::ostream& out, RecordFormat format, std::vector<Column> columns)
    : out_(out), format_(format), columns_(std::move(columns)) {}

void RecordWriter::writeLine(const std::vector<std::string>& cells) {
  std::string line;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const std::string& text = cells[i];
    if (format_ == RecordFormat::Csv) {
      line += (i == 0 ? "" : ",") + csvField(text);
    } else {
      if (i > 0) line += ' ';
      line += text;
      if (i + 1 < columns_.size() && static_cast<int>(text.size()) < columns_[i].width) {
        line.append(columns_[i].width - text.size(), ' ');
      }
    }
  }
  out_ << line << '\n';
}

void RecordWriter::writeHeading() {
  headingWritten_ = true;
  if (format_ == RecordFormat::Json) return;
  std::vector<std::string> keys;
  for (const Column& column : columns_) keys.push_back(column.key);
  writeLine(keys);
}

void RecordWriter::finish() {
  if (!headingWritten_) writeHeading();
}

void RecordWriter::write(const Record& record) {
  if (!headingWritten_) writeHeading();
  if (format_ == RecordFormat::Json) {
    out_ << jsonLine(record) << '\n';
    return;
  }
  std::vector<std::string> cells;
  for (const Column& column : columns_) {
    const auto found = record.find(column.key);
    cells.push_back(found == record.end() ? "-" : cellText(*found));
  }
  writeLine(cells);
}

}  // namespace quarvel_tool
