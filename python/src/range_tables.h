// The tables of the events that begin in one byte range of a run file, read
// by a run object of its own with resync and the GIL released: the partitions
// of a file read in parallel, in any threads or processes, and together give
// each of its intact events and each skipped byte range exactly once.
#ifndef QUARVEL_PYTHON_RANGE_TABLES_H
#define QUARVEL_PYTHON_RANGE_TABLES_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarvel_python {

// The module's _read_range_tables(path, start, end, events, stations).
void defineRangeTables(pybind11::module_& m);

// A dict with "events" and "stations" as asked for (event_index counted from
// 0 at the range's first event), "offsets" (where each event begins) and
// "skipped", a list of (start, end, reason) byte ranges, and "damage", the
// same ranges with the lines of damageLines; a skipped range is reported by
// the range it begins in and may reach past that range's end.
// A file that cannot be opened raises QuarvelError with its path and reason.
// With `columns`, the tables hold only the columns it names.
pybind11::dict readRangeTables(
    const std::string& path, bool events, bool stations, uint64_t start,
    std::optional<uint64_t> end,
    const std::optional<std::vector<std::string>>& columns = std::nullopt);

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_RANGE_TABLES_H
