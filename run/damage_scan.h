// A walk over a run file that goes on past damage: every event a walk of
// run objects takes (the readable ones, which the reader reads), in order,
// and every byte range that holds none, with the events around it. Past
// damage the walk resumes at an intact event only, by the run objects'
// strict rules, so that no garbage is taken for an event and exactly the
// events the damage did not touch are found; readable events that are not
// intact between damage and the next intact event go with the damage.
// (IntactEvent and walkIntactEvents stand for every event found, readable
// ones that are not intact among them.)
#ifndef QUARVEL_RUN_DAMAGE_SCAN_H
#define QUARVEL_RUN_DAMAGE_SCAN_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logging/export.h"

namespace quarvel {

class EventView;

struct IntactEvent {
  int32_t id;
  uint64_t offset;  // of its first byte in the file
  uint32_t length;  // in bytes
};

struct DamagedRange {
  uint64_t begin;                // first byte that belongs to no event found
  uint64_t end;                  // the byte after the range: an intact event or the end of the file
  std::string reason;            // why the first of its bytes cannot be read as an event
  std::optional<int32_t> after;  // identifier of the event found before the range
  std::optional<int32_t> before;  // of the event found after it
};

struct QUARVEL_API DamageScan {
  std::vector<IntactEvent> events;
  std::vector<DamagedRange> damaged;
  uint64_t size = 0;          // of the file
  bool headerIntact = false;  // the file header has the length of every run file
  uint64_t skippedBytes() const;
};

// Scans `path`; false, with `error` naming the reason (not a regular file,
// cannot be opened or read), when the scan could not be done.
QUARVEL_API bool scanRun(const std::string& path, DamageScan& scan, std::string& error);
// The same scan, calling `visit` (when set) with each event found, in order,
// while its view is valid.
QUARVEL_API bool walkIntactEvents(const std::string& path,
                                  const std::function<void(const EventView&)>& visit,
                                  DamageScan& scan, std::string& error);
// The same for the events that begin in the bytes [begin, end) (see
// RunOptions): the walks of ranges that tile a file together find each of its
// events and each damaged byte once. A damaged range is found by the
// walk it begins in and may reach past that walk's end.
QUARVEL_API bool walkIntactEvents(const std::string& path, uint64_t begin, uint64_t end,
                                  const std::function<void(const EventView&)>& visit,
                                  DamageScan& scan, std::string& error);

// The walk of the range above one event at a time, for a caller that pulls
// its events: next() gives each event found, its view valid until the next
// call. When next() gives false, the walk has finished (scan() holds its
// events and damage, as walkIntactEvents gives them) or failed (error()).
class QUARVEL_API IntactEventWalk {
 public:
  IntactEventWalk();
  ~IntactEventWalk();
  IntactEventWalk(const IntactEventWalk&) = delete;
  IntactEventWalk& operator=(const IntactEventWalk&) = delete;

  // Starts a walk of the events that begin in [begin, end) of `path`; false,
  // with `error`, when the file cannot be walked.
  bool open(const std::string& path, uint64_t begin, uint64_t end, std::string& error);
  bool next(EventView* event);
  // Ends the walk and closes the file.
  void close();
  bool finished() const;
  bool failed() const;
  const std::string& error() const;
  const DamageScan& scan() const;

 private:
  struct State;
  bool fail(const std::string& error);
  void finish();
  std::unique_ptr<State> state_;
};

// "bytes 1234 to 5678 (4444 bytes) after event 3, before event 5: REASON"
QUARVEL_API std::string describeRange(const DamagedRange& range);

}  // namespace quarvel

#endif  // QUARVEL_RUN_DAMAGE_SCAN_H
