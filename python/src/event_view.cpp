/*
 * Reads the run's current event and its station blocks for Python, checking at each read that the
 * run still holds that event. An event view notes the run's generation counter when it is made,
 * and a read throws StaleEventError once the counter differs or the run is closed. A station view
 * holds its own copy of the event view and reaches its block through it. The methods that return
 * arrays or counts lock the run's mutex themselves, while view() and block() rely on the caller's
 * lock.
 */
#include "event_view.h"

#include <cstring>

#include "arguments.h"
#include "library_call.h"

namespace py = pybind11;

namespace quarvel_python {

// The later members read core_, not the moved-from parameter, so core_ has to stay the first
// member declared. The event id is copied so that it can still be named after the event is left.
EventView::EventView(RunCorePtr core, int64_t index)
    : core_(std::move(core)),
      index_(index),
      eventId_(core_->event.eventId()),
      generation_(core_->generation) {}

bool EventView::currentLocked() const { return core_->open && core_->generation == generation_; }

bool EventView::current() const {
  const std::lock_guard<std::mutex> lock(core_->mutex);
  return currentLocked();
}

const quarvel::EventView& EventView::view() const {
  if (!currentLocked()) {
    throw StaleEventError("event " + std::to_string(index_) + " (event_id " +
                          std::to_string(eventId_) + ") of " + core_->path +
                          " has been left: a run holds one event at a time; copy what is "
                          "needed before moving on");
  }
  return core_->event;
}

int EventView::stationCount() const {
  const std::lock_guard<std::mutex> lock(core_->mutex);
  return static_cast<int>(view().blockCount());
}

// Negative indexes are refused here; callers that allow counting from the end convert them first.
// The lsid is copied so that messages can name the station after its event is left.
StationView::StationView(const EventView& event, int index) : event_(event), index_(index) {
  const int count = static_cast<int>(event.view().blockCount());
  if (index < 0 || index >= count) {
    throw py::index_error("event_id " + std::to_string(event.eventId()) + " has " +
                          std::to_string(count) + " stations, not station " +
                          std::to_string(index));
  }
  lsid_ = event.view().block(static_cast<size_t>(index)).lsid();
}

quarvel::BlockView StationView::block() const {
  try {
    return event_.view().block(static_cast<size_t>(index_));
  } catch (const StaleEventError&) {
    throw StaleEventError("station " + std::to_string(lsid_) + " of event " +
                          std::to_string(event_.index()) + " (event_id " +
                          std::to_string(event_.eventId()) + ") of " + event_.path() +
                          " has been left with its event: a run holds one event at a time; "
                          "copy what is needed before moving on");
  }
}

std::string StationView::describe() const {
  return "station " + std::to_string(lsid_) + " (index " + std::to_string(index_) +
         ") of event_id " + std::to_string(event_.eventId());
}

// Gives channel numbers, not positions: with the first and third present the result is 1, 3.
std::vector<int> StationView::channels() const {
  const std::lock_guard<std::mutex> lock(event_.core().mutex);
  const quarvel::BlockView view = block();
  std::vector<int> present;
  for (int channel = 1; channel <= 4; ++channel) {
    if (view.channelPresent(channel)) present.push_back(channel);
  }
  return present;
}

// The shape is read under one lock and the samples under another, with the array allocated in
// between. block() is called afresh the second time, so if the run has moved on meanwhile the call
// throws instead of filling an array sized for the old event.
py::array_t<uint16_t> StationView::traces() const {
  size_t rows = 0;
  size_t length = 0;
  bool dummy = false;
  {
    const std::lock_guard<std::mutex> lock(event_.core().mutex);
    const quarvel::BlockView view = block();
    rows = static_cast<size_t>(view.channelCount());
    length = view.traceLength();
    dummy = view.isDummy();
  }
  // A dummy block gives no rows but keeps its trace length, so the shape is (0, length).
  if (dummy) return py::array_t<uint16_t>(std::vector<size_t>{0, length});
  py::array_t<uint16_t> samples(std::vector<size_t>{rows, length});
  if (rows == 0 || length == 0) return samples;
  // Fetched here so that the lambda writes through a plain pointer and touches no Python object.
  uint16_t* out = samples.mutable_data();
  const quarvel::Status status =
      withRunLocked(event_.core(), [&] { return block().traces(out, rows * length); });
  if (!status) throw QuarvelError(describe() + ": " + status.message());
  return samples;
}

py::array_t<uint16_t> StationView::trace(py::object value) const {
  const py::int_ number = integerValue(value, "channel");
  // A number too large for int also becomes 0, which matches no channel, and the message below
  // quotes the number as it was given.
  const int channel = fitting<int>(number).value_or(0);  // 0: no channel
  const std::vector<int> present = channels();
  bool found = false;
  for (int c : present) found = found || c == channel;
  if (!found) {
    std::string listed;
    for (int c : present) listed += (listed.empty() ? "" : ", ") + std::to_string(c);
    throw py::value_error(describe() + " has no channel " + integerText(number) +
                          " (present: " + (listed.empty() ? "none" : listed) + ")");
  }
  size_t length = 0;
  {
    const std::lock_guard<std::mutex> lock(event_.core().mutex);
    length = block().traceLength();
  }
  py::array_t<uint16_t> samples(std::vector<size_t>{length});
  if (length == 0) return samples;
  uint16_t* out = samples.mutable_data();
  const quarvel::Status status =
      withRunLocked(event_.core(), [&] { return block().trace(channel, out, length); });
  if (!status) throw QuarvelError(describe() + ": " + status.message());
  return samples;
}

py::array_t<uint16_t> StationView::infoWords() const {
  const std::lock_guard<std::mutex> lock(event_.core().mutex);
  const quarvel::BlockView view = block();
  const int count = view.infoWordCount();
  const uint16_t* words = view.infoWords();
  // A count of zero or less, or a null pointer, gives an empty array and skips the copy. The lock
  // is held to the end because the words are read from the run's current event.
  const size_t size = count > 0 && words != nullptr ? static_cast<size_t>(count) : 0;
  py::array_t<uint16_t> copied(std::vector<size_t>{size});
  if (size > 0) std::memcpy(copied.mutable_data(), words, size * sizeof(uint16_t));
  return copied;
}

}  // namespace quarvel_python
