// Whole columns of a run: one row per event and one row per station block,
// filled in C++ while the reader walks the file, and handed to Python as a
// dict of NumPy arrays without a copy.
#ifndef QUARVEL_PYTHON_TABLES_H
#define QUARVEL_PYTHON_TABLES_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarvel {
class EventView;
}

namespace quarvel_python {

class Run;

// What a walk collects.
struct TableContent {
  bool events = true;
  bool stations = true;
  bool traces = false;  // the samples of every station, with their offsets
};

// A walk over the events of a run that hands out their rows in chunks.
class TableWalk {
 public:
  TableWalk(pybind11::object run, TableContent content);

  // The rows of up to `maxEvents` further events (all of them for 0) as a dict
  // with "events", "stations" and "samples" as asked for. When no event is
  // left: none, or with `keepEmpty` a dict of empty columns.
  pybind11::object next(int64_t maxEvents, bool keepEmpty);

 private:
  pybind11::object runObject_;  // keeps the run alive while the walk lasts
  Run* run_;
  TableContent content_;
  uint64_t walk_;
  bool started_ = false;
  bool finished_ = false;
};

// The rows of run-object events, collected while the GIL may be released
// (take() touches nothing of Python) and handed out as tables with it held.
class ViewTables {
 public:
  // With `only`, just the columns it names (of either table).
  explicit ViewTables(TableContent content,
                      const std::optional<std::vector<std::string>>& only = std::nullopt);
  ~ViewTables();
  ViewTables(const ViewTables&) = delete;
  ViewTables& operator=(const ViewTables&) = delete;

  // The rows of `event`, the `index`-th of its file.
  void take(const quarvel::EventView& event, int64_t index);
  // "events", "stations" and "samples" as asked for.
  pybind11::dict release();

 private:
  struct Rows;
  TableContent content_;
  std::unique_ptr<Rows> rows_;
};

// The tables of the run file `path` read through a run object of its own,
// with the GIL released while the file is read: any number of these run at
// once, in any threads. A dict with "events", "stations" and "samples" as
// asked for; a file that is not a run file, or an event that cannot be read,
// raises QuarvelError with the path and the reason in one line.
// With `recover`, the intact events past every damage, and "damage": the
// skipped byte ranges as (start, end, reason).
pybind11::dict runObjectTables(const std::string& path, TableContent content, bool recover = false);

// Tables without rows: every column with its type.
pybind11::dict emptyTables();

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_TABLES_H
