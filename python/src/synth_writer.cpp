#include "synth_writer.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "arguments.h"
#include "library_call.h"
#include "writer/writer.h"

namespace py = pybind11;
namespace writer = quarvel::writer;

namespace quarvel_python {

namespace {

template <typename T>
struct isOptionalInteger : std::false_type {};
template <typename T>
struct isOptionalInteger<std::optional<T>>
    : std::bool_constant<std::is_integral_v<T> && !std::is_same_v<T, bool>> {};

// A Python int, not a bool (which the fields of integers take as 0 or 1).
bool isInteger(const py::handle& value) {
  return PyIndex_Check(value.ptr()) && !PyBool_Check(value.ptr());
}

// Reads the fields of one description; a key nobody asked for is a typo and
// refused rather than silently ignored.
class Fields {
 public:
  Fields(const py::dict& dict, std::string what) : dict_(dict), what_(std::move(what)) {}

  template <typename T>
  void read(const char* key, T& target) {
    if (!take(key)) return;
    const py::object value = dict_[key];
    // An integer for a field of integers: out of the field's type, the line
    // names its bound, as for every integer argument.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      if (isInteger(value)) {
        target = integerArgument<T>(value, what_ + ": field '" + key + "'");
        return;
      }
    } else if constexpr (isOptionalInteger<T>::value) {
      if (isInteger(value)) {
        target = integerArgument<typename T::value_type>(value, what_ + ": field '" + key + "'");
        return;
      }
    }
    try {
      target = value.cast<T>();
    } catch (const py::cast_error&) {
      throw py::value_error(what_ + ": field '" + key + "' has an unsuitable value " +
                            py::repr(dict_[key]).cast<std::string>());
    }
  }

  py::object get(const char* key) {
    return take(key) ? py::object(dict_[key]) : py::object(py::none());
  }

  void finish() const {
    // Each field is asked for once: when every key was found, none is unknown.
    if (found_ == dict_.size()) return;
    for (const auto& item : dict_) {
      const std::string key = py::str(item.first);
      bool known = false;
      for (const char* asked : asked_) known = known || key == asked;
      if (!known) throw py::key_error(what_ + ": unknown field '" + key + "'");
    }
  }

 private:
  // Notes `key` as known; whether the description has it.
  bool take(const char* key) {
    asked_.push_back(key);
    if (!dict_.contains(key)) return false;
    ++found_;
    return true;
  }

  const py::dict& dict_;
  std::string what_;
  std::vector<const char*> asked_;
  size_t found_ = 0;
};

writer::TriggerKind triggerKind(const std::string& name) {
  const std::optional<writer::TriggerKind> kind = quarvel::format::triggerKindNamed(name);
  if (!kind) throw py::value_error("unknown trigger kind '" + name + "'");
  return *kind;
}

std::vector<writer::Trace> traces(const py::object& value, const std::string& what) {
  std::vector<writer::Trace> channels;
  if (value.is_none()) return channels;
  auto samples = py::array_t<uint16_t, py::array::c_style | py::array::forcecast>::ensure(value);
  if (!samples || samples.ndim() != 2) {
    throw py::value_error(what + ": traces must be a 2-d array (channels, samples)");
  }
  for (py::ssize_t row = 0; row < samples.shape(0); ++row) {
    const uint16_t* first = samples.data(row);
    channels.emplace_back(first, first + samples.shape(1));
  }
  return channels;
}

writer::StationSpec station(const py::dict& dict, const std::string& what) {
  writer::StationSpec spec;
  Fields fields(dict, what);
  fields.read("lsid", spec.lsid);
  fields.read("hardware_type", spec.hwType);
  fields.read("hardware_version", spec.hwVersion);
  fields.read("event_nr", spec.eventNr);
  fields.read("gps_seconds", spec.gpsSeconds);
  fields.read("gps_nanoseconds", spec.gpsNanoseconds);
  fields.read("trigger_flag", spec.triggerFlag);
  fields.read("trigger_pos", spec.triggerPos);
  fields.read("sampling_freq", spec.samplingFreq);
  fields.read("version", spec.version);
  fields.read("channel_mask", spec.channelMask);
  fields.read("info_words", spec.infoWords);
  fields.read("signal_thresholds", spec.signalThresholds);
  fields.read("noise_thresholds", spec.noiseThresholds);
  fields.read("lna1_on", spec.lna1On);
  fields.read("lna2_on", spec.lna2On);
  std::vector<std::string> kinds;
  fields.read("trigger_kinds", kinds);
  for (const std::string& kind : kinds) spec.triggerKinds.push_back(triggerKind(kind));
  spec.traces = traces(fields.get("traces"), what);
  fields.finish();
  return spec;
}

writer::EventSpec event(const py::dict& dict, const std::string& what) {
  writer::EventSpec spec;
  Fields fields(dict, what);
  fields.read("run_id", spec.runId);
  fields.read("event_id", spec.eventId);
  fields.read("running_event_id", spec.runEventId);
  fields.read("first_ls_id", spec.firstLsId);
  fields.read("seconds", spec.seconds);
  fields.read("nanoseconds", spec.nanoseconds);
  fields.read("event_type", spec.eventType);
  fields.read("event_version", spec.eventVersion);
  fields.read("additional_info", spec.additionalInfo);
  std::vector<py::dict> stations;
  fields.read("stations", stations);
  fields.finish();
  for (size_t i = 0; i < stations.size(); ++i) {
    spec.stations.push_back(station(stations[i], what + ", station " + std::to_string(i)));
  }
  return spec;
}

writer::FileHeaderSpec fileHeader(const py::dict& dict) {
  writer::FileHeaderSpec spec;
  Fields fields(dict, "file header");
  fields.read("run_id", spec.runId);
  fields.read("run_mode", spec.runMode);
  fields.read("file_id", spec.fileId);
  fields.read("first_event_id", spec.firstEventId);
  fields.read("first_event_time", spec.firstEventTime);
  fields.read("last_event_id", spec.lastEventId);
  fields.read("last_event_time", spec.lastEventTime);
  fields.read("additional_info", spec.additionalInfo);
  fields.finish();
  return spec;
}

}  // namespace

int writeEventFile(const std::string& path, const py::dict& header, const py::iterable& events) {
  writer::FileWriter file;
  writer::Status status = file.open(path, fileHeader(header));
  if (!status) throw QuarvelError("cannot write " + path + ": " + status.message);
  int index = 0;
  for (const py::handle& item : events) {
    const std::string what = "event " + std::to_string(index);
    status = file.writeEvent(event(item.cast<py::dict>(), what));
    if (!status) throw QuarvelError("cannot write " + what + " to " + path + ": " + status.message);
    ++index;
  }
  status = file.close();
  if (!status) throw QuarvelError("cannot complete " + path + ": " + status.message);
  return index;
}

}  // namespace quarvel_python
