// Writes the rows of a schema table (see schema/columns.h) in one of three
// formats: aligned text columns with a heading line (the short selection of
// columns for reading, null as '-'), CSV with a heading line (null as an
// empty field, flags as true and false), or JSON Lines (one object per row,
// null as null). CSV and JSON Lines carry the same columns.
#ifndef QUARVEL_TOOLS_RECORD_OUTPUT_H
#define QUARVEL_TOOLS_RECORD_OUTPUT_H

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "schema/columns.h"
#include "schema/rows.h"

namespace quarvel_tool {

// A free-form JSON record, as info writes it.
using Record = nlohmann::ordered_json;

enum class RecordFormat { Text, Csv, Json };

// The names of the formats for the command line: text, csv, json.
const std::map<std::string, RecordFormat>& recordFormatNames();

class RecordWriter {
 public:
  RecordWriter(std::ostream& out, RecordFormat format, quarvel::schema::Table table);
  // Makes the text column `name` at least `width` characters wide, so that
  // values known in advance (the file paths) line up.
  void widen(const std::string& name, int width);
  // Writes one row of the table; the heading line comes before the first.
  void write(const quarvel::schema::Row& row);
  // Writes the heading line if no row came, so that an empty table keeps it.
  void finish();

 private:
  void writeHeading();
  std::string cell(const quarvel::schema::Column& column, const quarvel::schema::Cell& cell) const;

  std::ostream& out_;
  RecordFormat format_;
  std::vector<const quarvel::schema::Column*> columns_;
  std::vector<int> positions_;  // of columns_ in the row
  std::vector<int> widths_;     // least widths of the text columns
  bool headingWritten_ = false;
};

// A value as text: numbers in decimal, null as '-', lists joined by ';'.
std::string cellText(const Record& value);
// A record as one line of JSON; bytes of a text that are not UTF-8 (a file
// name can hold any) become U+FFFD instead of failing the line.
std::string jsonLine(const Record& record);
// The same for a JSON value whose keys are in name order.
std::string jsonLine(const nlohmann::json& value);
// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string csvField(const std::string& text);

// Whether the table of leap seconds that the UTC times are counted with can
// be read; when not, its line is reported ("quarvel: PATH: cannot read the
// table of leap seconds: ..."), for a UTC left out would be a null that the
// column's rule does not allow.
bool leapSecondsReadable();

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_RECORD_OUTPUT_H
