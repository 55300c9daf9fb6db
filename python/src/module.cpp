// The extension module quarvel._quarvel: runs, events, stations and tables
// over libquarvel, the library's log level, and the writer of test files.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <iostream>
#include <optional>

#include "event_view.h"
#include "format_tables.h"
#include "library_call.h"
#include "reader/quarvel.h"
#include "reader_session.h"
#include "run.h"
#include "synth_writer.h"
#include "tables.h"
#include "trigger_kinds.h"

namespace py = pybind11;
using namespace quarvel_python;

namespace {

constexpr UINT16 kNoThreshold = 0xFFFF;

// Iterates the events of a run; a new iteration over the same run supersedes it.
class EventIterator {
 public:
  explicit EventIterator(py::object run)
      : runObject_(std::move(run)), run_(runObject_.cast<Run*>()), walk_(run_->startWalk()) {}

  EventView next() {
    if (finished_) throw py::stop_iteration();
    run_->requireWalk(walk_);
    const bool moved = started_ ? run_->moveToNext() : run_->moveToFirst();
    started_ = true;
    if (!moved) {
      finished_ = true;
      throw py::stop_iteration();
    }
    return EventView(run_->path(), run_->eventIndex());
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
    if (chunk.is_none()) throw py::stop_iteration();
    return chunk;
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

py::dict headerDict(const kovo::kovo_file_header& header) {
  py::dict fields;
  fields["length"] = header.length;
  fields["run_id"] = header.run_id;
  fields["run_mode"] = header.run_mode;
  fields["file_id"] = header.file_id;
  fields["first_event_id"] = header.first_event_id;
  fields["first_event_time"] = header.first_event_time;
  fields["last_event_id"] = header.last_event_id;
  fields["last_event_time"] = header.last_event_time;
  fields["additional_info"] = py::make_tuple(header.additional_info[0], header.additional_info[1]);
  return fields;
}

// A property of the current event: the view checks it is current, the
// library is asked with its error lines caught.
template <typename Getter>
auto eventField(Getter getter) {
  return [getter](const EventView& event) {
    event.requireCurrent();
    LibraryCall call;
    return getter();
  };
}

template <typename Getter>
auto stationField(Getter getter) {
  return [getter](const StationView& station) {
    station.select();
    LibraryCall call;
    return getter();
  };
}

py::tuple thresholds(UINT16 (*getter)(int)) {
  py::list values;
  for (int channel = 1; channel <= 4; ++channel) {
    // An absent channel has no threshold; asking would only add an error line.
    const UINT16 value = getKovoEvbChannelXPresent(channel) ? getter(channel) : kNoThreshold;
    values.append(value == kNoThreshold ? py::object(py::none()) : py::int_(value));
  }
  return py::tuple(values);
}

std::vector<StationView> stationsOf(const EventView& event) {
  std::vector<StationView> stations;
  const int count = event.stationCount();
  for (int index = 0; index < count; ++index) stations.emplace_back(event, index);
  return stations;
}

void setLogLevel(std::optional<int> level) {
  if (!level) {
    for (std::ostream* stream : {&llout0, &llout1, &llout2, &llout3}) stream->rdbuf(nullptr);
    setLibraryErrorsShown(false);
    return;
  }
  if (*level < 0 || *level > 3) throw py::value_error("the log level is 0 to 3, or None for off");
  setQuarvelLoglevel(*level);
  setLibraryErrorsShown(true);
}

void defineRun(py::module_& m) {
  py::class_<Run>(m, "Run", "An open event file; see quarvel.open.")
      .def(py::init<std::string, bool>(), py::arg("path"), py::arg("buffered") = false)
      .def("close", &Run::close, "Closes the file; the run's events and stations are left.")
      .def_property_readonly("closed", &Run::closed)
      .def_property_readonly("path", &Run::path)
      .def_property_readonly("buffered", &Run::buffered)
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
          "events",
          [](py::object run) {
            return wholeTable(run, {true, false, false}, "events");
          },
          "All events of the file as a dict of NumPy arrays, one row per event.")
      .def(
          "stations",
          [](py::object run) {
            return wholeTable(run, {false, true, false}, "stations");
          },
          "All station blocks of the file as a dict of NumPy arrays, one row per block.")
      .def(
          "tables",
          [](py::object run, int64_t chunkEvents, bool traces) {
            if (chunkEvents <= 0) throw py::value_error("chunk_events must be positive");
            return TableChunks(run, {true, true, traces}, chunkEvents);
          },
          py::arg("chunk_events") = 1024, py::arg("traces") = false,
          "Iterates the tables chunk by chunk: dicts with 'events', 'stations' and, with "
          "traces, 'samples'.")
      .def(
          "range_tables",
          [](py::object run, int64_t start, std::optional<int64_t> end, bool events,
             bool stations) {
            if (start < 0) throw py::value_error("start must not be negative");
            return rangeTables(run, {events, stations, false}, start, end.value_or(-1));
          },
          py::arg("start") = 0, py::arg("end") = py::none(), py::arg("events") = true,
          py::arg("stations") = true,
          "The tables of the events that begin in the bytes [start, end) of an unbuffered run: "
          "a dict with 'events' and 'stations' as asked for, 'offsets' where each event "
          "begins, and 'skipped', a list of (start, end, error) byte ranges that could not be "
          "read.")
      .def("__repr__", [](const Run& run) {
        return "<quarvel.Run " + run.path() + (run.closed() ? " closed>" : ">");
      });

  py::class_<EventIterator>(m, "EventIterator")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &EventIterator::next);
  py::class_<TableChunks>(m, "TableChunks")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &TableChunks::next);
}

void defineEvent(py::module_& m) {
  py::class_<EventView> eventClass(m, "Event",
                                   "The reader's current event; left when the reader moves on.");
  for (const TriggerKind& kind : eventTriggers()) {
    eventClass.def_property_readonly(kind.flag, eventField(kind.holds));
  }
  eventClass.def_property_readonly("index", &EventView::index, "Position in the file, from 0.")
      .def_property_readonly("current", &EventView::current,
                             "Whether the reader still holds this event.")
      .def_property_readonly("length", eventField(getKovoEventLength))
      .def_property_readonly("run_id", eventField(getKovoEventRunId))
      .def_property_readonly("event_id", eventField(getKovoEventEventId))
      .def_property_readonly("running_event_id", eventField(getKovoEventRunningEventId))
      .def_property_readonly("first_ls_id", eventField(getKovoEventFirstLsId))
      .def_property_readonly("nanoseconds", eventField(getKovoEventNanoSeconds))
      .def_property_readonly("event_type", eventField(getKovoEventEventType))
      .def_property_readonly("event_version", eventField(getKovoEventEventVersion))
      .def_property_readonly("ls_count", eventField(getKovoEventLsCount))
      .def_property_readonly("additional_info", eventField([] {
                               const int* info = getKovoEventAdditionalInfo();
                               if (info == nullptr) return py::make_tuple(0, 0);
                               return py::make_tuple(info[0], info[1]);
                             }))
      .def_property_readonly("gps_seconds", eventField(eventGpsSeconds),
                             "Event time in whole seconds on the GPS scale.")
      .def_property_readonly("trigger_kinds", eventField([] {
                               const std::vector<std::string> kinds = eventTriggerKinds();
                               return py::tuple(py::cast(kinds));
                             }))
      .def_property_readonly("stations", &stationsOf, "The station blocks in file order.")
      .def(
          "station",
          [](const EventView& event, int lsid) {
            event.requireCurrent();
            const int count = event.stationCount();
            for (int index = 0; index < count; ++index) {
              if (lsIdStation(evbodyp[index]->LS_id) == lsid) return StationView(event, index);
            }
            throw py::key_error("event_id " + std::to_string(event.eventId()) + " has no station " +
                                std::to_string(lsid));
          },
          py::arg("lsid"), "The first station block with this LSID.")
      .def("__len__", &EventView::stationCount)
      .def("__getitem__",
           [](const EventView& event, int index) {
             const int count = event.stationCount();
             return StationView(event, index < 0 ? index + count : index);
           })
      .def("__iter__", [](const EventView& event) { return py::iter(py::cast(stationsOf(event))); })
      .def("__repr__", [](const EventView& event) {
        return "<quarvel.Event " + std::to_string(event.index()) + " event_id " +
               std::to_string(event.eventId()) + (event.current() ? ">" : " (left)>");
      });
}

void defineStation(py::module_& m) {
  py::class_<StationView> stationClass(m, "Station",
                                       "A station block of an event; left with its event.");
  // The separate T3 sources show in trigger_kinds and the tables only.
  for (const TriggerKind& kind : stationTriggers()) {
    if (!kind.germanOnly) stationClass.def_property_readonly(kind.flag, stationField(kind.holds));
  }
  stationClass.def_property_readonly("index", &StationView::index, "Position in the event, from 0.")
      .def_property_readonly("event_index",
                             [](const StationView& station) { return station.event().index(); })
      .def_property_readonly("event_id",
                             [](const StationView& station) { return station.event().eventId(); })
      .def_property_readonly("current",
                             [](const StationView& station) { return station.event().current(); })
      .def_property_readonly("lsid", stationField(getKovoEvbLsId))
      .def_property_readonly("hardware_type", stationField(getKovoEvbHardwareType))
      .def_property_readonly("hardware",
                             stationField([] { return hardwareName(getKovoEvbHardwareType()); }),
                             "'german', 'french', 'dutch', 'dummy' or 'unknown'.")
      .def_property_readonly("hardware_version", stationField(getKovoEvbHardwareVersion))
      .def_property_readonly("version", stationField(getKovoEvbVersion))
      .def_property_readonly("length", stationField(getKovoEvbLength))
      .def_property_readonly("event_nr", stationField(getKovoEvbEventNr))
      .def_property_readonly("header_length", stationField(getKovoEvbHeaderLength))
      .def_property_readonly("channel_mask", stationField(getKovoEvbChannelMask))
      .def_property_readonly(
          "channels",
          [](const StationView& station) { return py::tuple(py::cast(station.channels())); },
          "The channels 1 to 4 that carry data.")
      .def_property_readonly("channel_count", stationField(getKovoEvbChannelPresentCount))
      .def_property_readonly("tracelength", stationField(getKovoEvbTracelength))
      .def_property_readonly("sampling_freq", stationField(getKovoEvbSamplingFreq),
                             "Sampling frequency in MHz.")
      .def_property_readonly("adc_resolution", stationField(getKovoEvbADCresolution))
      .def_property_readonly("trigger_flag", stationField(getKovoEvbTriggerFlag))
      .def_property_readonly("trigger_pos", stationField(getKovoEvbTriggerPos))
      .def_property_readonly("gps_seconds", stationField(getKovoEvbGPSseconds),
                             "Station time in whole seconds on the GPS scale.")
      .def_property_readonly("gps_nanoseconds", stationField(getKovoEvbGPSnanoseconds))
      .def_property_readonly("signal_thresholds",
                             stationField([] { return thresholds(getKovoEvbSignalThresholdX); }),
                             "Signal thresholds of channels 1 to 4; None where there is none.")
      .def_property_readonly("noise_thresholds",
                             stationField([] { return thresholds(getKovoEvbNoiseThresholdX); }),
                             "Noise thresholds of channels 1 to 4; None where there is none.")
      .def_property_readonly("trigger_kinds", stationField([] {
                               const std::vector<std::string> kinds = stationTriggerKinds();
                               return py::tuple(py::cast(kinds));
                             }))
      .def_property_readonly("info_words", &StationView::infoWords,
                             "The info words of the block, as a uint16 array.")
      .def_property_readonly("traces", &StationView::traces,
                             "Traces of the present channels, uint16, shape (channels, "
                             "tracelength).")
      .def("trace", &StationView::trace, py::arg("channel"),
           "Trace of one present channel (1 to 4), uint16, shape (tracelength,).")
      .def("__repr__", [](const StationView& station) {
        return "<quarvel.Station " + std::to_string(station.lsid()) + " of event_id " +
               std::to_string(station.event().eventId()) +
               (station.event().current() ? ">" : " (left)>");
      });
}

}  // namespace

PYBIND11_MODULE(_quarvel, m) {
  m.doc() = "Reading the DAQ's event files with libquarvel.";
  // Diagnostics stay off until asked for: the library's own level would let
  // its level-0 and level-1 streams through.
  setLogLevel(std::nullopt);

  // The more specific translator is registered last, so that it is tried first.
  py::object quarvelError =
      py::register_exception<QuarvelError>(m, "QuarvelError", PyExc_RuntimeError);
  py::register_exception<StaleEventError>(m, "StaleEventError", quarvelError);

  m.def("set_log_level", &setLogLevel, py::arg("level"),
        "Lets the library's diagnostics through up to `level` (0 to 3); None switches them off.");
  m.def("library_version", [] { return std::string(getQuarvelVersionString()); });
  m.def("write_event_file", &writeEventFile, py::arg("path"), py::arg("header"), py::arg("events"),
        "Writes an event file with the project's writer; see quarvel.synth.");

  m.def("empty_tables", &emptyTables,
        "The events and stations tables without rows: every column with its type.");

  defineFormatTables(m);
  defineRun(m);
  defineEvent(m);
  defineStation(m);
}
