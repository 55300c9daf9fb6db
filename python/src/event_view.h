// Views of the reader's current event and its station blocks, as Python's
// quarvel.Event and quarvel.Station. A view reads the library when asked; once
// the reader has left its event (next event, new walk, close), every use
// raises StaleEventError instead of reading memory the library has released.
// Traces handed out as NumPy arrays own their samples and stay valid.
#ifndef QUARVEL_PYTHON_EVENT_VIEW_H
#define QUARVEL_PYTHON_EVENT_VIEW_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quarvel_python {

class EventView {
 public:
  // A view of the reader's current event, the `index`-th of `path`.
  EventView(std::string path, int64_t index);

  // Throws StaleEventError when the reader has left this event.
  void requireCurrent() const;
  bool current() const;
  int64_t index() const { return index_; }
  int eventId() const { return eventId_; }
  const std::string& path() const { return path_; }
  uint64_t generation() const { return generation_; }
  // Station blocks the reader holds for this event.
  int stationCount() const;

 private:
  std::string path_;
  int64_t index_;
  int eventId_;
  uint64_t generation_;
};

class StationView {
 public:
  StationView(const EventView& event, int index);

  // Throws StaleEventError when the event is left; otherwise selects the block.
  void select() const;
  int index() const { return index_; }
  int lsid() const { return lsid_; }
  const EventView& event() const { return event_; }

  // The present channels 1 to 4, in increasing order.
  std::vector<int> channels() const;
  // Traces of the present channels, shape (channels, tracelength).
  pybind11::array_t<uint16_t> traces() const;
  // Trace of one present channel, shape (tracelength,).
  pybind11::array_t<uint16_t> trace(int channel) const;
  // The info words of the block, copied.
  pybind11::array_t<uint16_t> infoWords() const;

 private:
  std::string describe() const;

  EventView event_;
  int index_;
  int lsid_;
};

// "german", "french", "dutch", "dummy" or "unknown".
const char* hardwareName(int hardwareType);

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_EVENT_VIEW_H
