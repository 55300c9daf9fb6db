// One open event file, as Python's quarvel.Run, read through a run object of
// its own: any number of Runs are open and iterated at once, and nothing is
// shared between them. The file is read with the GIL released; a run used from
// several threads is guarded by its mutex, which is never held while the GIL
// is waited for.
#ifndef QUARVEL_PYTHON_RUN_H
#define QUARVEL_PYTHON_RUN_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "damage_lines.h"
#include "format/kovo_format.h"
#include "run/damage_scan.h"
#include "run/run.h"
#include "run/views.h"

namespace quarvel_python {

// What a run and the events and stations made from it share. `generation`
// advances whenever the current event is left (next event, new walk, close),
// so that an event made before can tell that its view is gone.
struct RunCore {
  std::mutex mutex;
  std::string path;
  quarvel::Run reader;
  quarvel::EventView event;  // the current event while `generation` is its
  // The walk of a run of a byte range, whose buffer holds the current event:
  // it lives as long as the events made from it, as `reader` does.
  quarvel::IntactEventWalk rangeWalk;
  uint64_t generation = 1;
  bool open = false;
};

using RunCorePtr = std::shared_ptr<RunCore>;

class Run {
 public:
  // Opens `path` as a run file, refusing what the tool refuses. With
  // `recover`, the run is scanned first: its walks visit the intact events
  // only, past every damaged byte range (see damage()). `buffered` is kept
  // for what it promises: such a run does not move to byte offsets.
  Run(std::string path, bool buffered, bool recover = false);
  // A run of the events that begin in the bytes [begin, end) of `path` (end
  // none: the end of the file), by the rule that makes the ranges of a tiling
  // of a file find each event and each damaged byte once. Each walk reads
  // the range once, finding and reading its events together; its damage is
  // known when a walk has gone through the range (or the range is scanned
  // for it when asked before).
  // Such a run always skips damage; its event indexes count from the range's
  // first event, as the file's events before the range are not counted.
  Run(std::string path, bool buffered, uint64_t begin, std::optional<uint64_t> end);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Closes the file; nothing happens for a closed run.
  void close();
  bool closed() const;
  const std::string& path() const { return core_->path; }
  bool buffered() const { return buffered_; }
  const kovo::kovo_file_header& header() const { return header_; }
  // Run and file number from the file name; none when the name does not follow
  // the DAQ's convention.
  std::optional<int> runNumber() const { return runNumber_; }
  std::optional<int> fileNumber() const { return fileNumber_; }
  const RunCorePtr& core() const { return core_; }

  // Starts a new walk over the events; earlier walks are superseded by it.
  uint64_t startWalk();
  // Throws unless the run is open and `walk` is its latest walk.
  void requireWalk(uint64_t walk) const;
  // Makes the first event current; false for a file without events. Throws
  // with the event's byte offset and the reason when it cannot be read.
  // Called with the GIL released and the core's mutex held, as is the one
  // below.
  bool moveToFirst();
  // Makes the next event current; false at the end of the file.
  bool moveToNext();
  // Position of the current event in the file, from 0.
  int64_t eventIndex() const { return eventIndex_; }

  bool recover() const { return recover_; }
  // The bytes [begin, end) of a run of a byte range (end none: to the end of
  // the file); none for a run of the whole file.
  const std::optional<std::pair<uint64_t, std::optional<uint64_t>>>& byteRange() const {
    return byteRange_;
  }
  // The byte ranges a recovering run skips: begin, end and why.
  using Damage = DamageLine;
  // Every damaged range. A run of a byte range knows them once a walk has
  // gone through the range, and scans the range for them when asked before.
  const std::vector<Damage>& damage();

 private:
  void requireOpen() const;
  // Opens the file and takes its file header and name; `scan` fills
  // intactOffsets_ and damage_ (or gives the reason the file cannot be read)
  // with the GIL released.
  template <typename Scan>
  void openFile(Scan scan);
  // Takes the events and damaged ranges a walk past damage found.
  void takeScan(quarvel::DamageScan& scan);
  // A run of a byte range: scans the range for its damage (false, with
  // `error`, when the file cannot be read); takes the damage of a scan or a
  // finished walk, naming the event after damage that runs past the range;
  // takes the walk's next event as the `index`-th of the range.
  bool scanRange(std::string& error);
  void takeRangeDamage(quarvel::DamageScan& scan);
  bool takeFromRange(int64_t index);
  // Makes the event that begins at byte `offset` current, as the file's event
  // number `index` (from 0): the intact events of a recovering run.
  void moveToOffset(int64_t offset, int64_t index);
  // Opens the core's run object for the events from `begin`.
  void openReader(uint64_t begin);
  // Takes the run object's next event as the current one, the
  // `index`-th of the file; false at the end. Throws at damage.
  bool take(int64_t index);

  RunCorePtr core_;
  bool buffered_;
  bool recover_;
  std::vector<Damage> damage_;
  std::optional<std::pair<uint64_t, std::optional<uint64_t>>> byteRange_;
  bool damageKnown_ = true;
  bool rangeHasEvents_ = false;
  kovo::kovo_file_header header_{};
  std::optional<int> runNumber_;
  std::optional<int> fileNumber_;
  uint64_t walk_ = 0;
  std::vector<int64_t> intactOffsets_;  // of a recovering run's events, in order
  bool started_ = false;                // the run object has been read from since it was opened
  bool firstIsCurrent_ = false;         // the first event is current, nothing moved since
  int64_t eventIndex_ = -1;
  int32_t eventId_ = 0;  // of the current event, for the message about the next
};

// Runs `work` with the GIL released and the run's mutex held.
template <typename Work>
auto withRunLocked(RunCore& core, Work work) {
  pybind11::gil_scoped_release released;
  const std::lock_guard<std::mutex> lock(core.mutex);
  return work();
}

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_RUN_H
