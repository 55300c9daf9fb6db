// The rows of the two tables: the cells of an event or of a station block,
// one per column of columns(table), in that order, from a run object's views.
#ifndef QUARVEL_SCHEMA_ROWS_H
#define QUARVEL_SCHEMA_ROWS_H

#include <cstdint>
#include <string>
#include <vector>

#include "schema/columns.h"

namespace quarvel {
class EventView;
}

namespace quarvel::schema {

struct Cell {
  bool null = false;
  int64_t number = 0;  // integers and flags
  std::string text;    // strings
};

using Row = std::vector<Cell>;

struct RowContext {
  std::string file;        // the file column
  int64_t eventIndex = 0;  // position of the event in its file
  bool withText = true;    // fill the columns of text only (utc); else left null
};

// The rows of a run object's event and of its `index`-th block. The first
// block's hardware and version decide the scale of an event time before
// event version 2.
void eventRow(const quarvel::EventView& event, const RowContext& context, Row& row);
void stationRow(const quarvel::EventView& event, size_t index, const RowContext& context, Row& row);

// The hardware type's name: german, dutch, french, dummy or unknown.
std::string hardwareName(int type);

// The GPS time in nanoseconds of whole GPS seconds and a nanoseconds field;
// false when the field is outside 0 to 999999999 (nothing is folded).
bool gpsTimeNanoseconds(int64_t seconds, int64_t nanoseconds, int64_t& time);

}  // namespace quarvel::schema

#endif  // QUARVEL_SCHEMA_ROWS_H
