// Writes records (one event, one station block) as lines of a table in one
// of three formats: aligned text columns with a heading line, CSV with a
// heading line, or JSON Lines (one JSON object per line). A record is an
// ordered JSON object whose keys are the columns; a list value is written as
// its items joined by ';' in text and CSV, null as '-'.
#ifndef QUARVEL_TOOLS_RECORD_OUTPUT_H
#define QUARVEL_TOOLS_RECORD_OUTPUT_H

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarvel_tool {

using Record = nlohmann::ordered_json;

enum class RecordFormat { Text, Csv, Json };

// The names of the formats for the command line: text, csv, json.
const std::map<std::string, RecordFormat>& recordFormatNames();

struct Column {
  std::string key;
  int width;  // least width of the text column
};

class RecordWriter {
 public:
  RecordWriter(std::ostream& out, RecordFormat format, std::vector<Column> columns);
  // Writes one record; the heading line comes before the first.
  void write(const Record& record);
  // Writes the heading line if no record came, so that an empty table keeps it.
  void finish();

 private:
  void writeHeading();
  // Writes one text or CSV line of `cells`, one per column.
  void writeLine(const std::vector<std::string>& cells);

  std::ostream& out_;
  RecordFormat format_;
  std::vector<Column> columns_;
  bool headingWritten_ = false;
};

// A value as text: numbers in decimal, null as '-', lists joined by ';'.
std::string cellText(const Record& value);
// A record as one line of JSON; bytes of a text that are not UTF-8 (a file
// name can hold any) become U+FFFD instead of failing the line.
std::string jsonLine(const Record& record);
// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_RECORD_OUTPUT_H
