#include "event_view.h"

#include <cstdlib>
#include <cstring>

#include "format/hardware_types.h"
#include "library_call.h"
#include "reader/quarvel.h"
#include "reader_session.h"

namespace py = pybind11;

namespace quarvel_python {

namespace {

py::array_t<uint16_t> emptyTraces(size_t rows, size_t length) {
  return py::array_t<uint16_t>({rows, length});
}

// An array over a block from malloc(), released with free() with the array.
py::array_t<uint16_t> arrayOwningMalloced(UINT16* samples, std::vector<size_t> shape) {
  py::capsule owner(samples, [](void* p) { std::free(p); });
  return py::array_t<uint16_t>(shape, samples, owner);
}

}  // namespace

const char* hardwareName(int hardwareType) {
  return quarvel::format::hardwareTypeName(hardwareType);
}

EventView::EventView(std::string path, int64_t index)
    : path_(std::move(path)),
      index_(index),
      eventId_(actEvent.getEvent()->event_id),
      generation_(readerSession().generation) {}

bool EventView::current() const {
  return readerSession().owner != nullptr && readerSession().generation == generation_;
}

void EventView::requireCurrent() const {
  if (current()) return;
  throw StaleEventError("event " + std::to_string(index_) + " (event_id " +
                        std::to_string(eventId_) + ") of " + path_ +
                        " has been left: the reader holds one event at a time; copy what is "
                        "needed before moving on");
}

int EventView::stationCount() const {
  requireCurrent();
  return stationBlockCount();
}

StationView::StationView(const EventView& event, int index) : event_(event), index_(index) {
  event_.requireCurrent();
  if (index < 0 || index >= stationBlockCount()) {
    throw py::index_error("event_id " + std::to_string(event.eventId()) + " has " +
                          std::to_string(stationBlockCount()) + " stations, not station " +
                          std::to_string(index));
  }
  lsid_ = lsIdStation(evbodyp[index]->LS_id);
}

void StationView::select() const {
  if (!event_.current()) {
    throw StaleEventError("station " + std::to_string(lsid_) + " of event " +
                          std::to_string(event_.index()) + " (event_id " +
                          std::to_string(event_.eventId()) + ") of " + event_.path() +
                          " has been left with its event: the reader holds one event at a time; "
                          "copy what is needed before moving on");
  }
  selectStationBlock(index_);
}

std::string StationView::describe() const {
  return "station " + std::to_string(lsid_) + " (index " + std::to_string(index_) +
         ") of event_id " + std::to_string(event_.eventId());
}

std::vector<int> StationView::channels() const {
  select();
  std::vector<int> present;
  for (int channel = 1; channel <= 4; ++channel) {
    if (getKovoEvbChannelXPresent(channel)) present.push_back(channel);
  }
  return present;
}

py::array_t<uint16_t> StationView::traces() const {
  const std::vector<int> present = channels();
  LibraryCall call;
  const size_t length = getKovoEvbTracelength();
  const int type = getKovoEvbHardwareType();
  if (type == LS_OSPA) return emptyTraces(0, length);
  if (present.empty() || length == 0) return emptyTraces(present.size(), length);
  const size_t rows = present.size();
  const size_t rowBytes = length * sizeof(UINT16);

  if (type == LS_HWFR) {
    // The samples lie in the reader's buffer, which the next event reuses.
    py::array_t<uint16_t> copied({rows, length});
    for (size_t row = 0; row < rows; ++row) {
      const UINT16* samples = getKovoEvbChannelXData(present[row]);
      if (samples == nullptr) {
        call.fail(describe() + ": channel " + std::to_string(present[row]) + " has no trace");
      }
      std::memcpy(copied.mutable_data(row), samples, rowBytes);
    }
    return copied;
  }

  // German and Dutch traces are arrays the library allocated for the caller.
  // The first one is grown to hold every channel and handed to NumPy, so each
  // sample is copied at most once.
  UINT16* all = getKovoEvbChannelXData(present[0]);
  if (all == nullptr) {
    call.fail(describe() + ": channel " + std::to_string(present[0]) + " has no trace");
  }
  if (rows > 1) {
    auto* grown = static_cast<UINT16*>(std::realloc(all, rows * rowBytes));
    if (grown == nullptr) {
      std::free(all);
      throw std::bad_alloc();
    }
    all = grown;
    for (size_t row = 1; row < rows; ++row) {
      UINT16* samples = getKovoEvbChannelXData(present[row]);
      if (samples == nullptr) {
        std::free(all);
        call.fail(describe() + ": channel " + std::to_string(present[row]) + " has no trace");
      }
      std::memcpy(all + row * length, samples, rowBytes);
      std::free(samples);
    }
  }
  return arrayOwningMalloced(all, {rows, length});
}

py::array_t<uint16_t> StationView::trace(int channel) const {
  const std::vector<int> present = channels();
  bool found = false;
  for (int c : present) found = found || c == channel;
  if (!found) {
    std::string listed;
    for (int c : present) listed += (listed.empty() ? "" : ", ") + std::to_string(c);
    throw py::value_error(describe() + " has no channel " + std::to_string(channel) +
                          " (present: " + (listed.empty() ? "none" : listed) + ")");
  }
  LibraryCall call;
  const size_t length = getKovoEvbTracelength();
  const int type = getKovoEvbHardwareType();
  if (length == 0) return py::array_t<uint16_t>(std::vector<size_t>{0});
  UINT16* samples = getKovoEvbChannelXData(channel);
  if (samples == nullptr) {
    call.fail(describe() + ": channel " + std::to_string(channel) + " has no trace");
  }
  if (type == LS_HWFR) {
    py::array_t<uint16_t> copied(std::vector<size_t>{length});
    std::memcpy(copied.mutable_data(), samples, length * sizeof(UINT16));
    return copied;
  }
  return arrayOwningMalloced(samples, {length});
}

py::array_t<uint16_t> StationView::infoWords() const {
  select();
  LibraryCall call;
  const int count = getKovoEvbInfoSize();
  const UINT16* words = getKovoEvbInfoADCbuffer();
  const size_t size = count > 0 && words != nullptr ? static_cast<size_t>(count) : 0;
  py::array_t<uint16_t> copied(std::vector<size_t>{size});
  if (size > 0) std::memcpy(copied.mutable_data(), words, size * sizeof(UINT16));
  return copied;
}

}  // namespace quarvel_python
