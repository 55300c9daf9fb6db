// Views of a run's current event and its station blocks, as Python's
// quarvel.Event and quarvel.Station. A view reads the run object's event when
// asked, under the run's mutex; once its run has left the event (next event,
// new walk, close), every use raises StaleEventError instead of reading bytes
// the run object has moved past. Traces handed out as NumPy arrays own their
// samples and stay valid.
#ifndef QUARVEL_PYTHON_EVENT_VIEW_H
#define QUARVEL_PYTHON_EVENT_VIEW_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "run.h"

namespace quarvel_python {

class EventView {
 public:
  // A view of the run's current event, the `index`-th of its file.
  EventView(RunCorePtr core, int64_t index);

  // Whether the run still holds this event; takes the run's mutex.
  bool current() const;
  int64_t index() const { return index_; }
  int eventId() const { return eventId_; }
  const std::string& path() const { return core_->path; }
  RunCore& core() const { return *core_; }

  // The run object's view of the event; the caller holds the run's mutex.
  // Throws StaleEventError when the run has left this event.
  const quarvel::EventView& view() const;
  // Station blocks of the event.
  int stationCount() const;

 private:
  bool currentLocked() const;

  RunCorePtr core_;
  int64_t index_;
  int eventId_;
  uint64_t generation_;
};

class StationView {
 public:
  // The `index`-th block of `event`; the caller holds the run's mutex.
  StationView(const EventView& event, int index);

  int index() const { return index_; }
  int lsid() const { return lsid_; }
  const EventView& event() const { return event_; }
  // The run object's view of the block; the caller holds the run's mutex.
  // Throws StaleEventError when the event is left.
  quarvel::BlockView block() const;

  // The present channels 1 to 4, in increasing order.
  std::vector<int> channels() const;
  // Traces of the present channels, shape (channels, tracelength).
  pybind11::array_t<uint16_t> traces() const;
  // Trace of one present channel, shape (tracelength,).
  pybind11::array_t<uint16_t> trace(pybind11::object channel) const;
  // The info words of the block, copied.
  pybind11::array_t<uint16_t> infoWords() const;

 private:
  std::string describe() const;

  EventView event_;
  int index_;
  int lsid_;
};

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_EVENT_VIEW_H
