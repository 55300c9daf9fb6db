// The extension module quarvel._quarvel: runs, events, stations and tables
// over libquarvel, the library's log level, and the writer of test files.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>

#include "arguments.h"
#include "event_view.h"
#include "format_tables.h"
#include "library_call.h"
#include "range_tables.h"
#include "reader/quarvel.h"
#include "run.h"
#include "schema/columns.h"
#include "schema/file_header.h"
#include "schema/json_schema.h"
#include "schema/rows.h"
#include "schema/utc_time.h"
#include "synth_writer.h"
#include "synthetic/synthetic_run.h"
#include "system_names.h"
#include "tables.h"
#include "trigger_kinds.h"

namespace py = pybind11;
namespace schema = quarvel::schema;
using namespace quarvel_python;

namespace {

// Iterates the events of a run; a new iteration over the same run supersedes it.
class EventIterator {
 public:
  // The Python object is held so that the run outlives the iterator, and run_ points into it, so
  // runObject_ must be declared and set first. Starting a walk here, not at the first next(),
  // means that merely creating an iterator supersedes an earlier one.
  explicit EventIterator(py::object run)
      : runObject_(std::move(run)), run_(runObject_.cast<Run*>()), walk_(run_->startWalk()) {}

  EventView next() {
    // Tested before the walk, so an exhausted iterator goes on raising StopIteration even after a
    // newer iteration has begun.
    if (finished_) throw py::stop_iteration();
    run_->requireWalk(walk_);
    std::optional<EventView> event = withRunLocked(*run_->core(), [this] {
      // Checked again under the lock, because another thread may have started a new walk since the
      // check above.
      run_->requireWalk(walk_);
      const bool moved = started_ ? run_->moveToNext() : run_->moveToFirst();
      // Set only once the move has returned: if moveToFirst throws, the next call tries the first
      // event again. The view is then made under the same lock, so its generation is that of the
      // event just reached.
      started_ = true;
      return moved ? std::optional<EventView>(EventView(run_->core(), run_->eventIndex()))
                   : std::nullopt;
    });
    if (!event) {
      finished_ = true;
      throw py::stop_iteration();
    }
    return *event;
  }

 private:
  py::object runObject_;
  Run* run_;
  uint64_t walk_;
  bool started_ = false;
  bool finished_ = false;
};

// Chunks of table rows, for walks whose whole tables would not fit in memory.
class TableChunks {
 public:
  TableChunks(py::object run, TableContent content, int64_t chunkEvents)
      : walk_(std::move(run), content), chunkEvents_(chunkEvents) {}

  py::object next() {
    py::object chunk = walk_.next(chunkEvents_, false);
    // The walk signals its end with None. Iteration needs StopIteration instead, while take()
    // hands the None on to its caller.
    if (chunk.is_none()) throw py::stop_iteration();
    return chunk;
  }
  py::object take(py::object events) {
    // The lowest count is 1, so 0 and negative numbers are refused before the walk is touched.
    // Both methods draw on the same walk, so a chunk taken here is not seen again by the
    // iteration.
    return walk_.next(integerArgument<int64_t>(events, "events", 1), false);
  }

 private:
  TableWalk walk_;
  int64_t chunkEvents_;
};

// One table of the whole file, from a walk of its own.
py::object wholeTable(py::object run, TableContent content, const char* name) {
  py::object tables = TableWalk(std::move(run), content).next(0, true);
  return tables[name];
}

// The length and the two additional info words are added by hand around the fields the schema
// lists. The values become Python objects of their own, so the dict stays usable after the run is
// closed.
py::dict headerDict(const kovo::kovo_file_header& header) {
  py::dict fields;
  fields["length"] = header.length;
  for (const auto& field : quarvel::schema::fileHeaderFields(header)) {
    fields[field.name] = field.value;
  }
  fields["additional_info"] = py::make_tuple(header.additional_info[0], header.additional_info[1]);
  return fields;
}

// A property of the event, read from the run object's view under the run's mutex.
template <typename Getter>
auto eventField(Getter getter) {
  // The lock ends when the getter returns, and the run may then move on. A getter must therefore
  // return finished values, not pointers or references into the view. For an event already left,
  // view() throws before the getter runs.
  return [getter](const EventView& event) {
    const std::lock_guard<std::mutex> lock(event.core().mutex);
    return getter(event.view());
  };
}

template <typename Getter>
auto stationField(Getter getter) {
  // Works as eventField does, but goes through block(), so the error for a left event names the
  // station too.
  return [getter](const StationView& station) {
    const std::lock_guard<std::mutex> lock(station.event().core().mutex);
    return getter(station.block());
  };
}

// Channels 1 to 4; None where there is no threshold.
py::tuple thresholds(const quarvel::BlockView& block, bool signal) {
  // The tuple has four entries whichever channels are present, so channel n sits at position n -
  // 1. With a threshold of 250 on channel 2 alone the result is (None, 250, None, None). A
  // threshold of 0 that exists stays 0, since the test is on the optional and not on its value.
  py::list values;
  for (int channel = 1; channel <= 4; ++channel) {
    const std::optional<uint16_t> value =
        signal ? block.signalThreshold(channel) : block.noiseThreshold(channel);
    values.append(value ? py::object(py::int_(*value)) : py::object(py::none()));
  }
  return py::tuple(values);
}

std::vector<StationView> stationsOf(const EventView& event) {
  // One lock covers the count and every view made from it, so all stations belong to the same
  // event. The StationView constructor does not lock, which is what allows it to be called here.
  // Each view copies the event view and does not depend on the one passed in.
  const std::lock_guard<std::mutex> lock(event.core().mutex);
  std::vector<StationView> stations;
  const int count = static_cast<int>(event.view().blockCount());
  for (int index = 0; index < count; ++index) stations.emplace_back(event, index);
  return stations;
}

void setLogLevel(py::object value) {
  std::optional<int> level;
  if (!value.is_none()) {
    const char* range = "the log level is 0 to 3, or None for off";
    // A number that does not fit an int comes back empty and gets the same message as -1 or 4.
    level = fitting<int>(integerValue(value, "the log level", true));
    if (!level || *level < 0 || *level > 3) throw py::value_error(range);
  }
  if (!level) {
    // A stream without a buffer drops what is written to it. None thus silences all four streams
    // and keeps back the lines caught from std::cerr, whereas level 0 still passes the caught
    // lines on.
    for (std::ostream* stream : {&llout0, &llout1, &llout2, &llout3}) stream->rdbuf(nullptr);
    setLibraryErrorsShown(false);
    return;
  }
  setQuarvelLoglevel(*level);
  setLibraryErrorsShown(true);
}

// quarvel.Run(path, buffered, recover, byte_range=(start, end)).
Run* openRun(py::object name, bool buffered, bool recover, py::object byteRange) {
  // The caller owns the returned Run; as the factory given to py::init it passes to the Python
  // object. The path is converted first, so a bad path is reported before a bad range.
  std::string path = systemPath(name);
  if (byteRange.is_none()) return new Run(std::move(path), buffered, recover);
  // Only a tuple or a list will do, so a string of two characters is refused although it has a
  // length of 2.
  const bool sequence = py::isinstance<py::tuple>(byteRange) || py::isinstance<py::list>(byteRange);
  if (!sequence || py::len(byteRange) != 2) {
    throw py::type_error(
        "byte_range must be a pair (start, end), end None for the end of the file");
  }
  const py::sequence pair = byteRange;
  const py::int_ start = integerValue(pair[0], "byte_range's start");
  std::optional<py::int_> end;
  if (!pair[1].is_none()) end = integerValue(pair[1], "byte_range's end", true);
  // Compared as Python integers, which cannot overflow, before the conversion to 64 bits. (100,
  // 50) is refused here, (100, 100) passes as an empty range, and a negative start is left to the
  // conversion below, so that the message names the start and not the end.
  if (end && !(start < py::int_(0)) && *end < start) {
    throw py::value_error("byte_range's end must not be before its start");
  }
  // File offsets of the system: 0 to 2^64 - 1.
  const uint64_t first = integerArgument<uint64_t>(start, "byte_range's start");
  std::optional<uint64_t> last;
  if (end) last = integerArgument<uint64_t>(*end, "byte_range's end");
  // `recover` is not handed on, since a run of a byte range skips damage either way.
  return new Run(std::move(path), buffered, first, last);
}

// Several methods take the run as a py::object and not as a Run, because the iterators and table
// walks they create are given the Python object itself. __exit__ returns None, so an exception
// raised inside a with block carries on to the caller.
void defineRun(py::module_& m) {
  py::class_<Run>(m, "Run", "An open event file; see quarvel.open.")
      .def(py::init(&openRun), py::arg("path"), py::arg("buffered") = false,
           py::arg("recover") = false, py::kw_only(), py::arg("byte_range") = py::none())
      .def("close", &Run::close, "Closes the file; the run's events and stations are left.")
      .def_property_readonly("closed", &Run::closed)
      .def_property_readonly("path", [](const Run& run) { return systemText(run.path()); })
      .def_property_readonly("buffered", &Run::buffered)
      .def_property_readonly("recover", &Run::recover,
                             "Whether the walks skip damage: recover=True, or a byte range.")
      .def_property_readonly(
          "byte_range",
          [](const Run& run) -> py::object {
            if (!run.byteRange()) return py::none();
            const auto& [begin, end] = *run.byteRange();
            return py::make_tuple(begin, end ? py::object(py::int_(*end)) : py::none());
          },
          "The (start, end) bytes of a run of a byte range, end None for the end of the file; "
          "None for a run of the whole file.")
      .def_property_readonly(
          "damage",
          [](Run& run) {
            // A new list is built at each access, so changing it in Python leaves the run's own
            // record alone.
            py::list ranges;
            for (const Run::Damage& range : run.damage()) {
              ranges.append(py::make_tuple(range.begin, range.end, range.reason));
            }
            return ranges;
          },
          "The byte ranges a run opened with recover=True or a byte_range skips, as (start, "
          "end, reason) in file order, at the file's byte offsets; empty for an intact run, and "
          "for a run opened without either.")
      .def_property_readonly(
          "header", [](const Run& run) { return headerDict(run.header()); },
          "The file header's fields as a dict.")
      .def_property_readonly("run_number", &Run::runNumber,
                             "Run number from the file name; None off the DAQ's naming.")
      .def_property_readonly("file_number", &Run::fileNumber,
                             "File number from the file name; None off the DAQ's naming.")
      .def("__enter__", [](py::object run) { return run; })
      .def("__exit__", [](Run& run, py::args) { run.close(); })
      .def(
          "__iter__", [](py::object run) { return EventIterator(run); },
          "Iterates the events from the first; a new iteration supersedes an earlier one.")
      .def(
          "_events_table",
          [](py::object run) {
            // The flags stand for events, stations and traces, in that order; the name must be
            // that of the table switched on.
            return wholeTable(run, {true, false, false}, "events");
          },
          "All events of the file as a dict of NumPy arrays, one row per event.")
      .def(
          "_stations_table",
          [](py::object run) {
            return wholeTable(run, {false, true, false}, "stations");
          },
          "All station blocks of the file as a dict of NumPy arrays, one row per block.")
      .def(
          "_table_chunks",
          [](py::object run, py::object chunkEvents, bool traces) {
            // Events and stations are both switched on for chunks, and only the samples are
            // optional. A chunk size below 1 is refused here, before a walk is created.
            return TableChunks(run, {true, true, traces},
                               integerArgument<int64_t>(chunkEvents, "chunk_events", 1));
          },
          py::arg("chunk_events") = 1024, py::arg("traces") = false,
          "Iterates the tables chunk by chunk: dicts with 'events', 'stations' and, with "
          "traces, 'samples'.")
      .def("__repr__", [](const Run& run) {
        return "<quarvel.Run " + run.path() + (run.closed() ? " closed>" : ">");
      });

  // Registered after Run, whose methods return these types. pybind11 looks a type up when it
  // converts a value, so it has to be known by the first call and not when the method is defined.
  py::class_<EventIterator>(m, "EventIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &EventIterator::next);
  py::class_<TableChunks>(m, "TableChunks")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &TableChunks::next)
      .def("take", &TableChunks::take, py::arg("events"),
           "The next chunk of up to `events` events; None when none is left.");
}

// The docstring of a column: its description, unit and null rule.
std::string columnDoc(const schema::Column& column) {
  // A column described as "length of the trace" with unit "ns" and the null rule "the block is
  // empty" gives "Length of the trace, in ns. None when the block is empty."
  std::string doc = column.description;
  // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
  // char can hold.
  doc[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(doc[0])));
  if (!column.unit.empty()) doc += ", in " + column.unit;
  doc += ".";
  if (column.nullable()) doc += " None when " + column.nullWhen + ".";
  return doc;
}

py::object cellObject(const schema::Column& column, const schema::Cell& cell) {
  // Null comes first, since the number or text of a null cell is not to be shown. Besides strings,
  // every type keeps its value in `number`; the default branch turns those that are not Bool into
  // Python integers.
  if (cell.null) return py::none();
  switch (column.type) {
    case schema::Type::Bool:
      return py::bool_(cell.number != 0);
    case schema::Type::String:
      return py::str(cell.text);
    default:
      return py::int_(cell.number);
  }
}

// A property for every column of `table` that Python shows, read from the
// row the tables are made of, so that objects and tables cannot disagree.
template <typename View, typename Read>
void defineColumns(py::class_<View>& type, schema::Table table,
                   const std::vector<std::string>& skipped, Read read) {
  // The same index picks the column and its cell, so `read` must fill the row in the order of the
  // schema's columns. Reading one property builds the whole row and takes one cell from it, so a
  // loop over many properties repeats that work for each.
  const std::vector<schema::Column>& all = schema::columns(table);
  for (size_t i = 0; i < all.size(); ++i) {
    const schema::Column& column = all[i];
    if (!column.in(schema::kArrays)) continue;
    if (std::find(skipped.begin(), skipped.end(), column.name) != skipped.end()) continue;
    type.def_property_readonly(
        column.name.c_str(),
        [i, table, read](const View& view) {
          schema::Row row;
          read(view, row);
          return cellObject(schema::columns(table)[i], row[i]);
        },
        columnDoc(column).c_str());
  }
}

void readEvent(const EventView& event, schema::Row& row) {
  // Held while the row is built, so its cells all come from one event. For a left event, view()
  // throws and no row is made.
  const std::lock_guard<std::mutex> lock(event.core().mutex);
  schema::eventRow(event.view(), {"", event.index(), false}, row);
}

void readStation(const StationView& station, schema::Row& row) {
  // Taken once for both calls below. Neither block() nor view() locks, and neither may start to: a
  // std::mutex locked twice by one thread can hang.
  const std::lock_guard<std::mutex> lock(station.event().core().mutex);
  station.block();  // a left event raises with the station named
  schema::stationRow(station.event().view(), static_cast<size_t>(station.index()),
                     {"", station.event().index(), false}, row);
}

void defineEvent(py::module_& m) {
  py::class_<EventView> eventClass(m, "Event", "An event of a run; left when the run moves on.");
  // The event's position is left out here because it is defined below as `index`, from the number
  // the view keeps, and so still answers after the event is left. The other columns, event_id
  // among them, read the run and raise StaleEventError then.
  defineColumns(eventClass, schema::Table::Events, {"event_index"}, readEvent);
  eventClass
      .def_property_readonly("index", &EventView::index,
                             "Position in the file, from 0; in a run of a byte range, position "
                             "in the range.")
      .def_property_readonly(
          "offset", eventField([](const quarvel::EventView& view) { return view.offset(); }),
          "The byte of the file where the event begins: the same in a run of a byte range "
          "as in one of the whole file.")
      .def_property_readonly("current", &EventView::current,
                             "Whether the run still holds this event.")
      .def_property_readonly("nanoseconds", eventField([](const quarvel::EventView& view) {
                               return view.nanoseconds();
                             }),
                             "The old name of gps_nanoseconds, in ns.")
      .def_property_readonly("additional_info", eventField([](const quarvel::EventView& view) {
                               return py::make_tuple(view.additionalInfo(0),
                                                     view.additionalInfo(1));
                             }),
                             "The two additional info words as a tuple.")
      .def_property_readonly("trigger_kinds", eventField([](const quarvel::EventView& view) {
                               const std::vector<std::string> kinds = eventTriggerKinds(view);
                               return py::tuple(py::cast(kinds));
                             }),
                             "Names of the trigger kinds the header reports.")
      .def_property_readonly("inconsistencies", eventField([](const quarvel::EventView& view) {
                               return py::tuple(py::cast(view.inconsistencies()));
                             }),
                             "The consistency check's findings on the event, one line each, as "
                             "quarvel check lists them; empty when it is consistent.")
      .def_property_readonly(
          "intact", eventField([](const quarvel::EventView& view) { return view.intact(); }),
          "Whether every station block is of known hardware with a "
          "header_length that agrees with its data; a damaged run is "
          "resynchronised at intact events only.")
      .def_property_readonly("stations", &stationsOf, "The station blocks in file order.")
      .def(
          "station",
          [](const EventView& event, py::object value) {
            // The Python integer is kept beside the converted one so that the error can quote it.
            // A value such as -1 or 70000 fits no uint16_t, leaves `lsid` empty, skips the loop
            // and ends in the same KeyError as an absent station.
            const py::int_ number = integerValue(value, "lsid");
            const std::optional<uint16_t> lsid = fitting<uint16_t>(number);
            const std::lock_guard<std::mutex> lock(event.core().mutex);
            const quarvel::EventView& view = event.view();
            for (size_t index = 0; lsid && index < view.blockCount(); ++index) {
              // Where two blocks carry the same LSID, the first in file order is returned; the
              // others can be reached by index.
              if (view.block(index).lsid() == *lsid) {
                return StationView(event, static_cast<int>(index));
              }
            }
            throw py::key_error("event_id " + std::to_string(event.eventId()) + " has no station " +
                                integerText(number));
          },
          py::arg("lsid"), "The first station block with this LSID.")
      .def("__len__", &EventView::stationCount)
      .def("__getitem__",
           [](const EventView& event, py::object value) {
             // Counts from the end as Python sequences do. With 3 stations, -1 becomes 2 and -3
             // becomes 0, while 3 and -4 raise IndexError. A number too large for int counts as
             // out of range as well.
             const std::optional<int> index = fitting<int>(integerValue(value, "the index"));
             const std::lock_guard<std::mutex> lock(event.core().mutex);
             // Cast to int before it is negated below, since the negative of an unsigned count
             // would be a huge number.
             const int count = static_cast<int>(event.view().blockCount());
             if (!index || *index < -count || *index >= count) {
               throw py::index_error("no such station");
             }
             return StationView(event, *index < 0 ? *index + count : *index);
           })
      .def("__iter__", [](const EventView& event) { return py::iter(py::cast(stationsOf(event))); })
      .def("__repr__", [](const EventView& event) {
        // Index and event id are copies in the view, so an event that was left can still be
        // printed without an exception.
        if (!event.current()) {
          return "<quarvel.Event " + std::to_string(event.index()) + " event_id " +
                 std::to_string(event.eventId()) + " (left)>";
        }
        return "<quarvel.Event " + std::to_string(event.index()) + " event_id " +
               std::to_string(event.eventId()) + ", " + std::to_string(event.stationCount()) +
               " stations>";
      });
}

void defineStation(py::module_& m) {
  py::class_<StationView> stationClass(m, "Station",
                                       "A station block of an event; left with its event.");
  // These three are defined by hand below, station_index under the name `index`, from values the
  // view keeps. They still answer after the event is left, where a column would raise
  // StaleEventError.
  defineColumns(stationClass, schema::Table::Stations, {"event_index", "station_index", "event_id"},
                readStation);
  stationClass.def_property_readonly("index", &StationView::index, "Position in the event, from 0.")
      .def_property_readonly(
          "event_index", [](const StationView& station) { return station.event().index(); },
          "Position of the event in its file, from 0; in a run of a byte range, in the range.")
      .def_property_readonly(
          "event_id", [](const StationView& station) { return station.event().eventId(); },
          "Identifier of the block's event.")
      .def_property_readonly(
          "current", [](const StationView& station) { return station.event().current(); },
          "Whether the run still holds the block's event.")
      .def_property_readonly(
          "channels",
          [](const StationView& station) { return py::tuple(py::cast(station.channels())); },
          "The channels 1 to 4 that carry data.")
      .def_property_readonly("signal_thresholds", stationField([](const quarvel::BlockView& block) {
                               // Both threshold tuples come from one helper, and the flag chooses
                               // between signal (true) and noise (false).
                               return thresholds(block, true);
                             }),
                             "Signal thresholds of channels 1 to 4 as a tuple, in ADC counts; None "
                             "where there is none (also signal_threshold_1 to _4).")
      .def_property_readonly("noise_thresholds", stationField([](const quarvel::BlockView& block) {
                               return thresholds(block, false);
                             }),
                             "Noise thresholds of channels 1 to 4 as a tuple, in ADC counts; None "
                             "where there is none (also noise_threshold_1 to _4).")
      .def_property_readonly("trigger_kinds", stationField([](const quarvel::BlockView& block) {
                               const std::vector<std::string> kinds = stationTriggerKinds(block);
                               return py::tuple(py::cast(kinds));
                             }),
                             "Names of the trigger kinds the block reports.")
      .def_property_readonly("info_words", &StationView::infoWords,
                             "The info words of the block, as a uint16 array.")
      .def_property_readonly("traces", &StationView::traces,
                             "Traces of the present channels in ADC counts, uint16, shape "
                             "(channels, tracelength).")
      .def("trace", &StationView::trace, py::arg("channel"),
           "Trace of one present channel (1 to 4) in ADC counts, uint16, shape (tracelength,).")
      .def("__repr__", [](const StationView& station) {
        std::string text = "<quarvel.Station " + std::to_string(station.lsid()) + " of event_id " +
                           std::to_string(station.event().eventId());
        // current() locks the mutex itself, so it has to be called before the lock below is taken.
        // The text so far uses stored values only and holds for a left station too.
        if (!station.event().current()) return text + " (left)>";
        const std::lock_guard<std::mutex> lock(station.event().core().mutex);
        const quarvel::BlockView block = station.block();
        return text + ", " + schema::hardwareName(block.hardwareType()) + ", " +
               std::to_string(block.channelCount()) + " channels x " +
               std::to_string(block.traceLength()) + " samples>";
      });
}

// The table a Python argument names; one line for anything else.
schema::Table tableNamed(py::handle name) {
  // An unknown name and a wrong type share one message but not one exception: 'runs' gives
  // ValueError, 3 gives TypeError. The comparison is exact, so 'Events' is refused.
  if (py::isinstance<py::str>(name)) {
    const std::string text = name.cast<std::string>();
    if (text == "events") return schema::Table::Events;
    if (text == "stations") return schema::Table::Stations;
  }
  const std::string refusal =
      "the tables are 'events' and 'stations', not " + py::repr(name).cast<std::string>();
  if (py::isinstance<py::str>(name)) throw py::value_error(refusal);
  throw py::type_error(refusal);
}

py::list schemaColumns(py::object name) {
  const schema::Table table = tableNamed(name);
  py::list columns;
  for (const schema::Column& column : schema::columns(table)) {
    py::dict entry;
    entry["name"] = column.name;
    entry["type"] = schema::typeName(column.type);
    // One arm is wrapped in py::object to give the conditional a type that both None and a string
    // convert to. An empty unit is shown as None.
    entry["unit"] = column.unit.empty() ? py::object(py::none()) : py::str(column.unit);
    entry["null_when"] = column.nullable() ? py::object(py::str(column.nullWhen)) : py::none();
    entry["description"] = column.description;
    // The same test decides in defineColumns whether a column becomes a property.
    entry["in_python"] = column.in(schema::kArrays);
    // Only a nullable column has a fill value; None here tells the caller that no value of the
    // column needs to be read as missing.
    entry["fill_value"] =
        column.nullable() ? py::object(py::int_(schema::fillValue(column.type))) : py::none();
    columns.append(entry);
  }
  return columns;
}

// Needs the system's leap second table. Without one the call fails with the reason the loader
// gives, and no time is returned that leaves leap seconds out.
py::object utcOf(py::object value) {
  const int64_t gpsNanoseconds = integerArgument<int64_t>(value, "gps_time_ns");
  std::string error;
  const schema::LeapSeconds* table = schema::LeapSeconds::system(&error);
  if (table == nullptr) throw QuarvelError(error);
  return py::str(table->isoUtc(gpsNanoseconds));
}

}  // namespace

PYBIND11_MODULE(_quarvel, m) {
  m.doc() = "Reading the DAQ's event files with libquarvel.";
  // Diagnostics stay off until asked for: the library's own level would let
  // its level-0 and level-1 streams through.
  setLogLevel(py::none());

  // The module's attributes keep the two types alive.
  static py::handle quarvelError =
      py::register_exception<QuarvelError>(m, "QuarvelError", PyExc_RuntimeError);
  // Takes the first type as its base and so must be registered after it. Python code that catches
  // QuarvelError then catches stale events as well.
  static py::handle staleEventError =
      py::register_exception<StaleEventError>(m, "StaleEventError", quarvelError);
  // Tried before the translators of the two above, the more specific type
  // first: messages name files, whose names need not be UTF-8.
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      // An exception of another type is not caught below and leaves the lambda, which is how
      // pybind11 learns that it should try the next translator.
      if (thrown) std::rethrow_exception(thrown);
    } catch (const StaleEventError& error) {
      // The derived type is caught first, or the handler for QuarvelError would take it. The
      // temporary text lives to the end of the statement, and Python takes its own reference to
      // it.
      PyErr_SetObject(staleEventError.ptr(), systemText(error.what()).ptr());
    } catch (const QuarvelError& error) {
      PyErr_SetObject(quarvelError.ptr(), systemText(error.what()).ptr());
    }
  });

  m.def("set_log_level", &setLogLevel, py::arg("level"),
        "Lets the library's diagnostics through up to `level` (0 to 3); None switches them off.");
  m.def("_bounded_integer", &boundedInteger, py::arg("value"), py::arg("name"), py::arg("lowest"),
        py::arg("highest"),
        "`value` as an integer from `lowest` to `highest`, or one line naming `name` and the "
        "bound it passes; the check of every integer argument.");
  m.def("library_version", [] { return std::string(getQuarvelVersionString()); });
  m.def(
      "write_event_file",
      [](py::object path, const py::dict& header, const py::iterable& events) {
        return writeEventFile(systemPath(path), header, events);
      },
      py::arg("path"), py::arg("header"), py::arg("events"),
      "Writes an event file with the project's writer; see quarvel.synth.");

  m.def("schema_columns", &schemaColumns, py::arg("table"),
        "The columns of the table 'events' or 'stations': dicts with name, type, unit, "
        "null_when, description, in_python and fill_value.");
  m.def(
      "json_schema",
      [](py::object table) {
        // None asks for the schema without picking a table; anything else must be one of the two
        // table names or is refused by tableNamed.
        if (table.is_none()) return schema::jsonSchema(std::nullopt);
        return schema::jsonSchema(tableNamed(table));
      },
      py::arg("table") = py::none(), "The JSON Schema of the tool's JSON Lines records.");
  m.def("utc", &utcOf, py::arg("gps_time_ns"),
        "UTC of a GPS time in nanoseconds since 1980-01-06T00:00:00Z, as ISO 8601 text with "
        "leap seconds counted.");
  m.def(
      "_read_tables",
      [](py::object path, bool events, bool stations, bool traces, bool recover) {
        // Asking for traces switches the stations on even when the caller passed stations=False,
        // so samples do not come without the station rows they belong to.
        return runObjectTables(systemPath(path), {events, stations || traces, traces}, recover);
      },
      py::arg("path"), py::arg("events") = true, py::arg("stations") = true,
      py::arg("traces") = false, py::arg("recover") = false, "See quarvel.read_tables.");
  m.def(
      "write_synthetic_run",
      [](py::object name, py::object events, py::object seed, py::object runId, py::object fileId,
         py::object tracelength, const std::vector<int>& hardware) {
        namespace synthetic = quarvel::synthetic;
        const std::string path = systemPath(name);
        synthetic::SyntheticRunSettings settings;
        // The bounds of quarvel synth's options, in the words of every argument.
        settings.events = integerArgument<int>(events, "events", 0, synthetic::kMostEvents);
        // No bounds are given for the seed and the two ids, so the range of the C++ type is the
        // limit. Events and trace length have narrower limits of their own, set by the generator.
        settings.seed = integerArgument<uint64_t>(seed, "seed");
        settings.runId = integerArgument<int32_t>(runId, "run_id");
        settings.fileId = integerArgument<int32_t>(fileId, "file_id");
        settings.tracelength =
            integerArgument<int>(tracelength, "tracelength", 0, synthetic::kLongestTrace);
        settings.hardware.insert(hardware.begin(), hardware.end());
        long blocks = 0;
        quarvel::writer::Status status;
        {
          // Other Python threads can run while the file is written. This is allowed because the
          // path, settings and block count are C++ values by now and no Python object is touched.
          // The scope ends before the status is examined, so the GIL is held again when an
          // exception or the count goes back to Python.
          py::gil_scoped_release released;
          status = quarvel::synthetic::writeSyntheticRun(path, settings, &blocks);
        }
        if (!status) throw QuarvelError(path + ": " + status.message);
        return blocks;
      },
      py::arg("path"), py::arg("events"), py::arg("seed"), py::arg("run_id"), py::arg("file_id"),
      py::arg("tracelength"), py::arg("hardware"),
      "Writes a synthetic run with the generator of quarvel synth; see quarvel.synth.");
  m.def("empty_tables", &emptyTables,
        "The events and stations tables without rows: every column with its type.");

  defineFormatTables(m);
  defineRangeTables(m);
  defineRun(m);
  defineEvent(m);
  defineStation(m);
}
