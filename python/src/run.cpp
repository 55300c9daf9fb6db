#include "run.h"

#include <filesystem>

#include "library_call.h"
#include "reader/quarvel.h"
#include "run_opening.h"

namespace quarvel_python {

namespace {

// The reason of a run object's status, without the file name it starts with.
std::string reasonOf(const quarvel::Status& status, const std::string& path) {
  const std::string& message = status.message();
  const std::string prefix = path + ": ";
  return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

}  // namespace

Run::Run(std::string path, bool buffered, bool recover)
    : core_(std::make_shared<RunCore>()), buffered_(buffered), recover_(recover) {
  core_->path = std::move(path);
  const std::string& name = core_->path;
  if (recover_) {
    // Events are visited by their offsets, which buffered reading does not do.
    if (buffered_) throw QuarvelError(name + ": recover=True reads unbuffered only");
  }
  openFile([&]() -> std::string {
    if (!recover_) return "";
    quarvel::DamageScan scan;
    std::string error;
    if (!quarvel::scanRun(name, scan, error)) return name + ": " + error;
    takeScan(scan);
    // A run whose header is damaged is still read when intact events were found.
    if (!scan.headerIntact && intactOffsets_.empty()) {
      return name + ": " + headerProblem(core_->reader, name);
    }
    return "";
  });
}

Run::Run(std::string path, bool buffered, uint64_t begin, std::optional<uint64_t> end)
    : core_(std::make_shared<RunCore>()),
      buffered_(buffered),
      recover_(true),
      byteRange_(std::make_pair(begin, end)),
      damageKnown_(false) {
  core_->path = std::move(path);
  const std::string& name = core_->path;
  if (buffered_) throw QuarvelError(name + ": byte_range reads unbuffered only");
  openFile([&]() -> std::string {
    // Only the range that holds the file header looks at it, as a recovering
    // run does: with a damaged header, it is read only when it holds events.
    if (begin != 0) return "";
    const std::string problem = headerProblem(core_->reader, name);
    if (problem.empty()) return "";
    std::string error;
    if (!scanRange(error)) return name + ": " + error;
    return rangeHasEvents_ ? "" : name + ": " + problem;
  });
}

bool Run::scanRange(std::string& error) {
  const auto& [begin, end] = *byteRange_;
  quarvel::DamageScan scan;
  if (!quarvel::walkIntactEvents(core_->path, begin, end.value_or(UINT64_MAX), nullptr, scan,
                                 error)) {
    return false;
  }
  rangeHasEvents_ = !scan.events.empty();
  takeRangeDamage(scan);
  return true;
}

void Run::takeRangeDamage(quarvel::DamageScan& scan) {
  if (damageKnown_) return;
  damage_ = damageLines(core_->path, scan);
  damageKnown_ = true;
}

const std::vector<Run::Damage>& Run::damage() {
  if (!damageKnown_) {
    // Asked before a walk has gone through the range: the range is scanned.
    std::string error;
    const bool scanned = withRunLocked(*core_, [&] { return damageKnown_ || scanRange(error); });
    if (!scanned) throw QuarvelError(core_->path + ": " + error);
  }
  return damage_;
}

bool Run::takeFromRange(int64_t index) {
  ++core_->generation;
  started_ = true;
  firstIsCurrent_ = false;
  if (core_->rangeWalk.next(&core_->event)) {
    eventIndex_ = index;
    eventId_ = core_->event.eventId();
    return true;
  }
  if (core_->rangeWalk.failed()) throw QuarvelError(core_->path + ": " + core_->rangeWalk.error());
  // The damage only: the walk's events are not needed again.
  quarvel::DamageScan damage;
  damage.damaged = core_->rangeWalk.scan().damaged;
  damage.size = core_->rangeWalk.scan().size;
  takeRangeDamage(damage);
  return false;
}

template <typename Scan>
void Run::openFile(Scan scan) {
  const std::string& name = core_->path;
  std::string failure;
  {
    pybind11::gil_scoped_release released;
    failure = openRunFile(core_->reader, name, recover_, &header_);
    if (failure.empty()) failure = scan();
  }
  if (!failure.empty()) throw QuarvelError(failure);
  core_->open = true;

  LibraryCall call;  // the name functions report names off the convention
  const std::string file = std::filesystem::path(name).filename().string();
  if (validateKovoFileName(file.c_str())) {
    const int run = extractRunIdFileNoFromFilename(file.c_str());
    const int fileId = extractFileIdFileNoFromFilename(file.c_str());
    if (run > 0) runNumber_ = run;
    if (fileId > 0) fileNumber_ = fileId;
  }
}

void Run::takeScan(quarvel::DamageScan& scan) {
  for (const quarvel::IntactEvent& event : scan.events) {
    intactOffsets_.push_back(static_cast<int64_t>(event.offset));
  }
  damage_ = damageLines(core_->path, scan);
}

bool Run::closed() const { return !core_->open; }

void Run::close() {
  withRunLocked(*core_, [this] {
    if (!core_->open) return;
    core_->reader.close();
    core_->rangeWalk.close();
    core_->open = false;
    firstIsCurrent_ = false;
    ++core_->generation;
  });
}

void Run::requireOpen() const {
  if (!core_->open) throw QuarvelError("the run " + core_->path + " is closed");
}

uint64_t Run::startWalk() {
  requireOpen();
  // The event current now stays so until the walk moves.
  return withRunLocked(*core_, [this] { return ++walk_; });
}

void Run::requireWalk(uint64_t walk) const {
  requireOpen();
  if (walk != walk_) {
    throw QuarvelError("a newer walk over the events of " + core_->path +
                       " has moved the reader; this one cannot go on");
  }
}

void Run::openReader(uint64_t begin) {
  quarvel::RunOptions options;
  options.begin = begin;
  // An offset the damage scan found: the event there is read as it is.
  options.beginAtEvent = true;
  if (const quarvel::Status opened = core_->reader.open(core_->path, options); !opened) {
    throw QuarvelError(opened.message());
  }
  started_ = false;
}

bool Run::take(int64_t index) {
  const uint64_t position = core_->reader.position();
  ++core_->generation;
  started_ = true;
  firstIsCurrent_ = false;
  if (core_->reader.next(&core_->event)) {
    eventIndex_ = index;
    eventId_ = core_->event.eventId();
    firstIsCurrent_ = index == 0;
    return true;
  }
  const quarvel::Status& status = core_->reader.status();
  if (status.code() == quarvel::RunCode::kEnd) return false;
  const uint64_t at = status.offset() != 0 ? status.offset() : position;
  const std::string reason = reasonOf(status, core_->path);
  if (index == 0) {
    throw QuarvelError(core_->path + ": cannot read the first event, at byte " +
                       std::to_string(at) + ": " + reason);
  }
  throw QuarvelError(core_->path + ": cannot read the event at byte " + std::to_string(at) +
                     " after event_id " + std::to_string(eventId_) + ": " + reason);
}

bool Run::moveToFirst() {
  requireOpen();
  if (byteRange_) {
    // One walk of the range, which finds and reads its events at once.
    const auto& [begin, end] = *byteRange_;
    std::string error;
    if (!core_->rangeWalk.open(core_->path, begin, end.value_or(UINT64_MAX), error)) {
      throw QuarvelError(core_->path + ": " + error);
    }
    return takeFromRange(0);
  }
  if (recover_) {
    if (intactOffsets_.empty()) return false;
    moveToOffset(intactOffsets_[0], 0);
    return true;
  }
  // A walk that begins where the last one began keeps its first event current.
  if (firstIsCurrent_) return true;
  core_->reader.rewind();
  started_ = false;
  return take(0);
}

bool Run::moveToNext() {
  requireOpen();
  if (byteRange_) return takeFromRange(eventIndex_ + 1);
  if (recover_) {
    const size_t next = static_cast<size_t>(eventIndex_) + 1;
    if (next >= intactOffsets_.size()) {
      ++core_->generation;
      return false;
    }
    moveToOffset(intactOffsets_[next], static_cast<int64_t>(next));
    return true;
  }
  return take(eventIndex_ + 1);
}

void Run::moveToOffset(int64_t offset, int64_t index) {
  requireOpen();
  if (buffered_) {
    throw QuarvelError("the buffered run " + core_->path + " cannot move to a byte offset");
  }
  const std::string event =
      core_->path + ": cannot read the event at byte " + std::to_string(offset);
  // Walking on, the run object is already there.
  if (!started_ || core_->reader.position() != static_cast<uint64_t>(offset)) {
    openReader(static_cast<uint64_t>(offset));
  }
  ++core_->generation;
  started_ = true;
  firstIsCurrent_ = false;
  if (!core_->reader.next(&core_->event)) {
    const quarvel::Status& status = core_->reader.status();
    throw QuarvelError(event + ": " +
                       (status.code() == quarvel::RunCode::kEnd ? std::string("no event there")
                                                                : reasonOf(status, core_->path)));
  }
  eventIndex_ = index;
  eventId_ = core_->event.eventId();
}

}  // namespace quarvel_python
