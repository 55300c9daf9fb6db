#include "tables.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "damage_lines.h"
#include "library_call.h"
#include "run.h"
#include "run/damage_scan.h"
#include "run/run.h"
#include "run_opening.h"
#include "schema/columns.h"
#include "schema/rows.h"

namespace py = pybind11;
namespace schema = quarvel::schema;
using namespace pybind11::literals;

namespace quarvel_python {

// Named rather than anonymous, as ViewTables holds its rows.
namespace table_rows {

// The vector becomes the array's memory; the array's base object owns it.
template <typename T>
py::array column(std::vector<T>&& values, const py::dtype& type = py::dtype::of<T>()) {
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array(type, {owned->size()}, {sizeof(T)}, owned->data(), owner);
}

// The columns of one table of the schema, filled row by row from the
// reader's cells and handed out with the schema's types: a masked array for
// a column that may be null, its masked places holding the fill value.
// With `only`, just the columns it names, in the schema's order.
class SchemaColumns {
 public:
  explicit SchemaColumns(schema::Table table,
                         const std::optional<std::vector<std::string>>& only = std::nullopt)
      : table_(table), columns_(schema::columns(table, schema::kArrays)) {
    if (only) {
      columns_.erase(std::remove_if(columns_.begin(), columns_.end(),
                                    [&](const schema::Column* c) {
                                      return std::find(only->begin(), only->end(), c->name) ==
                                             only->end();
                                    }),
                     columns_.end());
    }
    const std::vector<schema::Column>& all = schema::columns(table);
    for (const schema::Column* column : columns_) {
      positions_.push_back(static_cast<int>(column - all.data()));
    }
    values_.resize(columns_.size());
    nulls_.resize(columns_.size());
    texts_.resize(columns_.size());
  }

  void append(const schema::Row& row) {
    for (size_t i = 0; i < columns_.size(); ++i) {
      const schema::Cell& cell = row[positions_[i]];
      if (columns_[i]->type == schema::Type::String) {
        texts_[i].push_back(cell.text);
        continue;
      }
      values_[i].push_back(cell.null ? schema::fillValue(columns_[i]->type) : cell.number);
      if (columns_[i]->nullable()) nulls_[i].push_back(cell.null ? 1 : 0);
    }
  }

  // The columns as a dict, in the schema's order.
  py::dict release() {
    py::dict table;
    const py::module_ numpy = py::module_::import("numpy");
    const py::object masked = py::module_::import("numpy.ma").attr("MaskedArray");
    for (size_t i = 0; i < columns_.size(); ++i) {
      const schema::Column& c = *columns_[i];
      py::object array;
      if (c.type == schema::Type::String) {
        array = numpy.attr("array")(py::cast(texts_[i]), "dtype"_a = "object");
      } else {
        array = column(std::move(values_[i])).attr("astype")(schema::typeName(c.type));
      }
      if (c.nullable()) {
        array = masked(array, "mask"_a = column(std::move(nulls_[i]), py::dtype("bool")),
                       "fill_value"_a = schema::fillValue(c.type));
      }
      table[c.name.c_str()] = array;
    }
    return table;
  }

 private:
  schema::Table table_;
  std::vector<const schema::Column*> columns_;
  std::vector<int> positions_;
  std::vector<std::vector<int64_t>> values_;
  std::vector<std::vector<uint8_t>> nulls_;
  std::vector<std::vector<std::string>> texts_;
};

struct EventRows {
  explicit EventRows(const std::optional<std::vector<std::string>>& only = std::nullopt)
      : columns(schema::Table::Events, only) {}
  SchemaColumns columns;
  schema::Row row;

  void append(const quarvel::EventView& event, int64_t eventIndex) {
    schema::eventRow(event, {"", eventIndex, false}, row);
    columns.append(row);
  }
  py::dict release() { return columns.release(); }
};

struct StationRows {
  explicit StationRows(const std::optional<std::vector<std::string>>& only = std::nullopt)
      : columns(schema::Table::Stations, only) {}
  SchemaColumns columns;
  schema::Row row;
  std::vector<int64_t> traceOffset;
  std::vector<int32_t> traceRows;

  // Rows of every station block of `event`; with `samples`, their traces are
  // appended there as well.
  void appendEvent(const quarvel::EventView& event, int64_t index, std::vector<uint16_t>* samples) {
    const schema::RowContext context{"", index, false};
    for (size_t block = 0; block < event.blockCount(); ++block) {
      schema::stationRow(event, block, context, row);
      columns.append(row);
      if (samples != nullptr) appendTraces(event.block(block), *samples);
    }
  }

  // A block whose samples cannot be had (dummy or unknown hardware, too few
  // samples) gets none, so that one such block does not stop a whole export:
  // trace_rows tells.
  void appendTraces(const quarvel::BlockView& block, std::vector<uint16_t>& samples) {
    const size_t start = samples.size();
    traceOffset.push_back(static_cast<int64_t>(start));
    const size_t count = static_cast<size_t>(block.channelCount()) * block.traceLength();
    samples.resize(start + count);
    const bool read = count > 0 && block.traces(samples.data() + start, count).ok();
    if (!read) samples.resize(start);
    traceRows.push_back(read ? block.channelCount() : 0);
  }

  py::dict release(bool withTraces) {
    py::dict table = columns.release();
    if (withTraces) {
      table["trace_offset"] = column(std::move(traceOffset));
      table["trace_rows"] = column(std::move(traceRows));
    }
    return table;
  }
};

}  // namespace table_rows

using namespace table_rows;

TableWalk::TableWalk(py::object run, TableContent content)
    : runObject_(std::move(run)), run_(runObject_.cast<Run*>()), content_(content) {
  walk_ = run_->startWalk();
}

py::object TableWalk::next(int64_t maxEvents, bool keepEmpty) {
  EventRows events;
  StationRows stations;
  std::vector<uint16_t> samples;
  int64_t count = 0;
  run_->requireWalk(walk_);
  withRunLocked(*run_->core(), [&] {
    while (!finished_ && (maxEvents <= 0 || count < maxEvents)) {
      run_->requireWalk(walk_);
      const bool moved = started_ ? run_->moveToNext() : run_->moveToFirst();
      started_ = true;
      if (!moved) {
        finished_ = true;
        break;
      }
      const quarvel::EventView& event = run_->core()->event;
      if (content_.events) events.append(event, run_->eventIndex());
      if (content_.stations) {
        stations.appendEvent(event, run_->eventIndex(), content_.traces ? &samples : nullptr);
      }
      ++count;
    }
  });
  if (count == 0 && !keepEmpty) return py::none();
  py::dict chunk;
  if (content_.events) chunk["events"] = events.release();
  if (content_.stations) chunk["stations"] = stations.release(content_.traces);
  if (content_.traces) chunk["samples"] = column(std::move(samples));
  return std::move(chunk);
}

struct ViewTables::Rows {
  explicit Rows(const std::optional<std::vector<std::string>>& only)
      : events(only), stations(only) {}
  EventRows events;
  StationRows stations;
  std::vector<uint16_t> samples;
};

ViewTables::ViewTables(TableContent content, const std::optional<std::vector<std::string>>& only)
    : content_(content), rows_(new Rows(only)) {}
ViewTables::~ViewTables() = default;

void ViewTables::take(const quarvel::EventView& event, int64_t index) {
  if (content_.events) rows_->events.append(event, index);
  if (content_.stations) {
    rows_->stations.appendEvent(event, index, content_.traces ? &rows_->samples : nullptr);
  }
}

py::dict ViewTables::release() {
  py::dict tables;
  if (content_.events) tables["events"] = rows_->events.release();
  if (content_.stations) tables["stations"] = rows_->stations.release(content_.traces);
  if (content_.traces) tables["samples"] = column(std::move(rows_->samples));
  return tables;
}

py::dict runObjectTables(const std::string& path, TableContent content, bool recover) {
  EventRows events;
  StationRows stations;
  std::vector<uint16_t> samples;
  quarvel::Status failure;
  quarvel::DamageScan scan;
  {
    // Nothing below touches Python: other threads run, and other runs are
    // read at the same time.
    py::gil_scoped_release released;
    int64_t index = 0;
    auto take = [&](const quarvel::EventView& event) {
      if (content.events) events.append(event, index);
      if (content.stations) stations.appendEvent(event, index, content.traces ? &samples : nullptr);
      ++index;
    };
    if (recover) {
      // Past every damage, by the one scan that salvage and Run(recover) use.
      std::string error;
      if (!quarvel::walkIntactEvents(path, take, scan, error)) {
        failure = quarvel::Status(quarvel::RunCode::kDamaged, path + ": " + error);
      }
    } else {
      quarvel::Run run;
      kovo::kovo_file_header header{};
      if (const std::string problem = openRunFile(run, path, false, &header); !problem.empty()) {
        failure = quarvel::Status(quarvel::RunCode::kDamaged, problem);
      }
      if (failure.ok()) {
        quarvel::EventView event;
        while (run.next(&event)) take(event);
        if (run.status().code() != quarvel::RunCode::kEnd) failure = run.status();
      }
    }
  }
  if (!failure.ok()) throw QuarvelError(failure.message());
  py::dict tables;
  if (content.events) tables["events"] = events.release();
  if (content.stations) tables["stations"] = stations.release(content.traces);
  if (content.traces) tables["samples"] = column(std::move(samples));
  if (recover) {
    py::list damage;
    for (const DamageLine& range : damageLines(path, scan)) {
      damage.append(py::make_tuple(range.begin, range.end, range.reason));
    }
    tables["damage"] = damage;
  }
  return tables;
}

py::dict emptyTables() {
  py::dict tables;
  tables["events"] = EventRows().release();
  tables["stations"] = StationRows().release(false);
  return tables;
}

}  // namespace quarvel_python
