/*
 * Reads the events that begin in a byte range of a run file into a dict of tables for Python. The
 * binding checks and converts its arguments first, then hands plain C++ values to readRangeTables.
 * That walks the range once with the GIL released, collecting rows, offsets and damage together,
 * and builds the Python lists and arrays once the GIL is held again. A failed walk is therefore
 * carried out as a flag and a string, and thrown afterwards.
 */
#include "range_tables.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <utility>
#include <vector>

#include "arguments.h"
#include "damage_lines.h"
#include "library_call.h"
#include "run/damage_scan.h"
#include "run/views.h"
#include "schema/columns.h"
#include "system_names.h"
#include "tables.h"

namespace py = pybind11;

namespace quarvel_python {

namespace {

// Compares by exact name, case included, with the columns the schema lists under kArrays.
bool hasColumn(quarvel::schema::Table table, const std::string& name) {
  for (const quarvel::schema::Column* column :
       quarvel::schema::columns(table, quarvel::schema::kArrays)) {
    if (column->name == name) return true;
  }
  return false;
}

}  // namespace

py::dict readRangeTables(const std::string& path, bool events, bool stations, uint64_t start,
                         std::optional<uint64_t> end,
                         const std::optional<std::vector<std::string>>& columns) {
  ViewTables rows({events, stations, false}, columns);
  // On the heap because the returned array uses this memory without a copy. The capsule frees it
  // when the last reference goes, which also covers a walk that fails.
  auto* offsets = new std::vector<int64_t>();
  py::capsule owner(offsets, [](void* p) { delete static_cast<std::vector<int64_t>*>(p); });
  quarvel::DamageScan scan;
  std::vector<DamageLine> damage;
  std::string error;
  bool walked;
  {
    // Nothing below touches Python or the library's single reader.
    py::gil_scoped_release released;
    int64_t index = 0;
    // Without an end, the largest 64-bit value stands in, so the range has no upper limit.
    walked = quarvel::walkIntactEvents(
        path, start, end.value_or(UINT64_MAX),
        [&](const quarvel::EventView& event) {
          // Offset and row are added in the same call, so offsets[i] belongs to the event numbered
          // i.
          offsets->push_back(static_cast<int64_t>(event.offset()));
          rows.take(event, index++);
        },
        scan, error);
    if (walked) damage = damageLines(path, scan);
  }
  if (!walked) throw QuarvelError(path + ": " + error);
  py::dict tables = rows.release();
  // Made only after the walk: another push_back could move the memory the array points to.
  tables["offsets"] = py::array(py::dtype::of<int64_t>(), {offsets->size()}, {sizeof(int64_t)},
                                offsets->data(), owner);
  py::list ranges;
  for (const quarvel::DamagedRange& range : scan.damaged) {
    ranges.append(py::make_tuple(range.begin, range.end, systemText(path + ": " + range.reason)));
  }
  tables["skipped"] = ranges;
  py::list described;
  for (const DamageLine& range : damage) {
    described.append(py::make_tuple(range.begin, range.end, systemText(range.reason)));
  }
  tables["damage"] = described;
  return tables;
}

void defineRangeTables(py::module_& m) {
  m.def(
      "_read_range_tables",
      [](py::object name, py::object startValue, py::object endValue, bool events, bool stations,
         py::object columnsValue) {
        const std::string path = systemPath(name);
        const uint64_t start = integerArgument<uint64_t>(startValue, "start");
        std::optional<uint64_t> last;
        if (!endValue.is_none()) {
          // Compared as Python integers, which have no fixed width, before the value is narrowed
          // to 64 bits. An end equal to start passes.
          const py::int_ end = integerValue(endValue, "end", true);
          if (end < py::int_(start)) throw py::value_error("end must not be before start");
          last = integerArgument<uint64_t>(end, "end");
        }
        // One name alone stands for a list of it, as in the Python package.
        std::optional<std::vector<std::string>> columns;
        // A str is iterable too, so it is caught before the loop below, which would split "ab"
        // into "a" and "b".
        if (py::isinstance<py::str>(columnsValue)) {
          columns = std::vector<std::string>{columnsValue.cast<std::string>()};
        } else if (!columnsValue.is_none()) {
          columns = std::vector<std::string>();
          for (py::handle item : py::iter(columnsValue)) {
            if (!py::isinstance<py::str>(item)) {
              throw py::type_error("columns must be names of columns, not " +
                                   std::string(py::str(py::type::of(item).attr("__name__"))));
            }
            columns->push_back(item.cast<std::string>());
          }
        }
        if (columns) {
          for (const std::string& name : *columns) {
            // A name counts only in a table that was asked for: with events false, a column found
            // only in Events is refused.
            if (!(events && hasColumn(quarvel::schema::Table::Events, name)) &&
                !(stations && hasColumn(quarvel::schema::Table::Stations, name))) {
              throw py::value_error("no such column: " + name);
            }
          }
        }
        return readRangeTables(path, events, stations, start, last, columns);
      },
      py::arg("path"), py::arg("start") = 0, py::arg("end") = py::none(), py::arg("events") = true,
      py::arg("stations") = true, py::arg("columns") = py::none(),
      "The tables of the events of the run file `path` that begin in the bytes [start, end): "
      "a dict with 'events' and 'stations' as asked for, 'offsets' where each event begins, "
      "'skipped', a list of (start, end, error) byte ranges that held no intact event, and "
      "'damage', the same ranges described as in Run.damage. "
      "With `columns`, the tables hold only the columns named there.");
}

}  // namespace quarvel_python
