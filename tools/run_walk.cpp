/*
 * Walks the events of one run file through a run object that the RunWalk owns. open() has to
 * succeed before next(), findEvent() or walkPastDamage() can deliver an event; open_ turns false
 * at the end of the file and on a failure, and from then on they return false. A clean end leaves
 * error_ empty after next(), a failure fills it.
 */
#include "tools/run_walk.h"

#include "inputs/run_file_check.h"
#include "tools/base_name.h"
#include "tools/run_file.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

RunWalk::RunWalk(bool resultsWhileWalking) : resultsWhileWalking_(resultsWhileWalking) {}

bool RunWalk::fail(const std::string& what) {
  error_ = what;
  open_ = false;
  if (progress_) progress_->finish();
  return false;
}

bool RunWalk::open(const std::string& path) {
  error_.clear();
  eventsRead_ = 0;
  if (const std::string problem = runInputProblem(path, size_); !problem.empty()) {
    return fail(problem);
  }
  path_ = path;
  if (!run_.open(path)) return fail("cannot read the file header");
  header_ = kovo::kovo_file_header{};
  if (!run_.fileHeader(&header_)) return fail("cannot read the file header");
  if (const std::string problem = quarvel::inputs::headerLengthProblem(header_.length);
      !problem.empty()) {
    return fail(problem);
  }
  open_ = true;
  progress_ = std::make_unique<ProgressBar>(baseName(path), size_, resultsWhileWalking_);
  return true;
}

bool RunWalk::next() {
  if (!open_) return false;
  // Results that cannot reach the reader are not worth the rest of the walk;
  // the failed write is reported when the tool ends.
  if (resultsWhileWalking_ && standardOutputFailed()) return false;
  // Taken before the read, because the failure message names where the event begins, not where the
  // reading stopped.
  const uint64_t position = run_.position();
  if (!run_.next(&event_)) {
    if (run_.status().code() == quarvel::RunCode::kEnd) {
      open_ = false;
      if (progress_) progress_->finish();
      return false;
    }
    std::string where = "cannot read the event at byte " + std::to_string(position);
    if (eventsRead_ > 0) where += " (after event " + std::to_string(lastEventId_) + ")";
    return fail(where + ": the file is truncated or corrupted");
  }
  ++eventsRead_;
  lastEventId_ = event_.eventId();
  if (progress_) progress_->update(run_.position());
  return true;
}

bool RunWalk::findEvent(int id) {
  // Starts after the current event, so an earlier event with this identifier is not found.
  while (next()) {
    if (event_.eventId() != id) continue;
    // The walk is over; what follows is output.
    if (progress_) progress_->finish();
    return true;
  }
  if (error_.empty()) error_ = "no event with identifier " + std::to_string(id);
  return false;
}

bool RunWalk::walkPastDamage(const std::function<void(const quarvel::EventView&)>& visit,
                             quarvel::DamageScan& scan) {
  if (!open_) return false;
  std::string error;
  // This walk goes by path_, not by run_, and hands each event to `visit` directly; event_ and
  // lastEventId_ stay as they were.
  const bool walked = quarvel::walkIntactEvents(
      path_,
      [&](const quarvel::EventView& event) {
        ++eventsRead_;
        if (progress_) progress_->update(event.offset() + static_cast<uint64_t>(event.length()));
        visit(event);
      },
      scan, error);
  // The walk is used up whether it succeeded or not, so a later next() returns false.
  open_ = false;
  if (!walked) return fail(error);
  if (progress_) progress_->finish();
  return true;
}

}  // namespace quarvel_tool
