// The columns of the two tables every surface shows: one row per event and
// one row per station block. Each column has its name, type, unit, null rule
// and a one-line description here and nowhere else: the tool's text, CSV and
// JSON Lines, the Python tables and objects, the HDF5 export and the README's
// table all take them from this list.
#ifndef QUARVEL_SCHEMA_COLUMNS_H
#define QUARVEL_SCHEMA_COLUMNS_H

#include <cstdint>
#include <string>
#include <vector>

namespace quarvel::schema {

enum class Type { Bool, UInt8, UInt16, Int32, Int64, String };

// The surfaces a column appears in.
enum Surface : unsigned {
  kText = 1u,     // the tool's aligned text table (a short selection for reading)
  kRecords = 2u,  // the tool's CSV and JSON Lines records
  kArrays = 4u,   // the Python tables, objects and the HDF5 export
  kAll = kRecords | kArrays,
};

struct Column {
  std::string name;
  Type type;
  std::string unit;         // empty for a count, an identifier or a flag
  std::string nullWhen;     // empty: never null; else when the value is missing
  std::string description;  // one line
  unsigned surfaces;

  bool nullable() const { return !nullWhen.empty(); }
  bool in(Surface surface) const { return (surfaces & surface) != 0; }
};

enum class Table { Events, Stations };

// "events", "stations".
const char* tableName(Table table);

// The columns of a table in the order every surface writes them.
const std::vector<Column>& columns(Table table);
// The columns of a table that appear in `surface`, in order.
std::vector<const Column*> columns(Table table, Surface surface);
// The position of the column called `name` in columns(table); -1 when none.
int columnIndex(Table table, const std::string& name);

// "bool", "uint8", "uint16", "int32", "int64", "string": the NumPy and
// HDF5 types of the arrays.
const char* typeName(Type type);
// The smallest and largest value of an integer type.
int64_t lowestValue(Type type);
int64_t highestValue(Type type);

// The fill value an HDF5 dataset holds where the column is null.
int64_t fillValue(Type type);

// Names of the trigger kinds with a flag column, and the flag of each:
// "self" -> "is_self_triggered", "external_el" -> "is_external_el_trigger".
std::string triggerFlagName(const std::string& kind);

}  // namespace quarvel::schema

#endif  // QUARVEL_SCHEMA_COLUMNS_H
