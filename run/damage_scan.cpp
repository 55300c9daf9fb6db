/*
 * Lists the events of a run file and the byte ranges that hold none, by driving a resyncing Run
 * and restarting it after each event that seems cut by the end of the file. scanRun() and both
 * forms of walkIntactEvents() lead to one loop that pulls IntactEventWalk::next() until it gives
 * false. Events and raw damage gather in the walk's State; finish() then sorts and merges the
 * ranges and adds the neighbouring identifiers, so the damage list is final once finished() is
 * true.
 */
#include "run/damage_scan.h"

#include <sys/stat.h>

#include <algorithm>

#include "run/regular_file.h"
#include "run/run.h"

namespace quarvel {

namespace {

constexpr int32_t kRunFileHeaderLength = 36;

// The part of a status line after the file name, which every message here
// already starts with.
std::string withoutName(const std::string& message, const std::string& name) {
  // With the name "a.run", "a.run: read failed" becomes "read failed"; a message without the
  // prefix, or shorter than it, comes back whole.
  const std::string prefix = name + ": ";
  return message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
}

}  // namespace

uint64_t DamageScan::skippedBytes() const {
  uint64_t bytes = 0;
  for (const DamagedRange& range : damaged) bytes += range.end - range.begin;
  return bytes;
}

bool scanRun(const std::string& path, DamageScan& scan, std::string& error) {
  return walkIntactEvents(path, nullptr, scan, error);
}

bool walkIntactEvents(const std::string& path, const std::function<void(const EventView&)>& visit,
                      DamageScan& scan, std::string& error) {
  return walkIntactEvents(path, 0, UINT64_MAX, visit, scan, error);
}

namespace {

// Where a walk of the range that begins at `begin` finds its first event, or
// the damage it reports first: the end of the ranges before it.
uint64_t rangeStart(const std::string& path, uint64_t begin, uint64_t size) {
  RunOptions options;
  options.resync = true;
  options.begin = begin;
  Run run;
  if (!run.open(path, options)) return size;
  EventView event;
  if (run.next(&event)) return event.offset();
  if (run.status().code() == RunCode::kTruncated) return run.status().offset();
  return size;
}

}  // namespace

// All that one walk holds; open() and close() replace it whole, so nothing carries over.
// options.begin moves forward at each restart, while rangeEnd stays as given.
struct IntactEventWalk::State {
  std::string path;
  uint64_t rangeEnd = UINT64_MAX;
  RunOptions options;
  Run run;
  bool runOpen = false;
  // A damaged length can make an event seem to run past the end of the file,
  // where a walk ends as it does for a run still being written. The walk
  // then goes on from the byte after that event's start; the range up to the
  // next intact event found is damaged.
  std::optional<DamagedRange> pending;
  DamageScan scan;
  std::string error;
  bool failed = false;
  bool finished = false;
};

IntactEventWalk::IntactEventWalk() : state_(new State) {}
IntactEventWalk::~IntactEventWalk() = default;

bool IntactEventWalk::open(const std::string& path, uint64_t begin, uint64_t end,
                           std::string& error) {
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.path = path;
  s.rangeEnd = end;
  const InputFileCheck check = checkRegularFile(path);
  if (!check) {
    error = check.message;
    return false;
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    error = "cannot be examined";
    return false;
  }
  // Taken once, before the length test, so that a caller learns the size of a file refused as too
  // short; later it bounds the restarts.
  s.scan.size = static_cast<uint64_t>(info.st_size);
  if (s.scan.size < KOVO_FILE_HEADER_BYTES) {
    error = "not a run file: " + std::to_string(s.scan.size) + " bytes, shorter than the " +
            std::to_string(KOVO_FILE_HEADER_BYTES) + "-byte file header";
    return false;
  }
  s.options.resync = true;
  s.options.begin = begin;
  s.options.end = end;
  return true;
}

bool IntactEventWalk::next(EventView* event) {
  State& s = *state_;
  if (s.finished || s.failed) return false;
  for (;;) {
    if (!s.runOpen) {
      if (Status opened = s.run.open(s.path, s.options); !opened) {
        return fail(withoutName(opened.message(), s.path));
      }
      // Asked only of a walk that begins at byte 0; one that begins later leaves headerIntact
      // false, and a restart, whose begin is past 0, keeps the first answer.
      if (s.options.begin == 0) {
        kovo::kovo_file_header header;
        s.scan.headerIntact = s.run.fileHeader(&header) && header.length == kRunFileHeaderLength;
      }
      s.runOpen = true;
    }
    if (s.run.next(event)) {
      // The event found closes the open range: a cut event at 1000 and the next event found at
      // 1500 give damage from 1000 to 1500.
      if (s.pending) {
        s.pending->end = event->offset();
        s.scan.damaged.push_back(*s.pending);
        s.pending.reset();
      }
      s.scan.events.push_back(
          {event->eventId(), event->offset(), static_cast<uint32_t>(event->length())});
      return true;
    }
    // Copied now, because opening the run again clears its list.
    for (const SkippedRange& skipped : s.run.skipped()) {
      s.scan.damaged.push_back(
          {skipped.begin, skipped.end, skipped.reason, std::nullopt, std::nullopt});
    }
    s.runOpen = false;
    const Status& end = s.run.status();
    if (end.code() != RunCode::kEnd && end.code() != RunCode::kTruncated) {
      return fail(withoutName(end.message(), s.path));
    }
    if (end.code() == RunCode::kEnd) break;
    // A second cut event with no event found in between falls inside the range already open, which
    // keeps its first start and reason.
    if (!s.pending) {
      s.pending = DamagedRange{end.offset(), s.scan.size, withoutName(end.message(), s.path),
                               std::nullopt, std::nullopt};
    }
    if (end.offset() < s.options.begin) break;  // no progress: nothing more to find
    // One byte past the cut event's start, so begin grows with every restart and the loop ends.
    s.options.begin = end.offset() + 1;
    if (s.options.begin >= s.scan.size || s.options.begin >= s.rangeEnd) break;
  }
  finish();
  return false;
}

bool IntactEventWalk::fail(const std::string& error) {
  state_->error = error;
  state_->failed = true;
  return false;
}

void IntactEventWalk::finish() {
  State& s = *state_;
  s.finished = true;
  s.run.close();
  DamageScan& scan = s.scan;
  if (s.pending) {
    // Damage that reaches past the range ends where the next range begins.
    const uint64_t next = std::max(s.rangeEnd, s.pending->begin + 1);
    // With a range end of 5000 and damage from 4000, the search starts at 5000; an event found at
    // 5300 makes the damage 4000 to 5300. Damage that itself begins past the range end, at 6000,
    // is searched from 6001. The inner max keeps the end from falling before the start.
    s.pending->end = next < scan.size
                         ? std::max(rangeStart(s.path, next, scan.size), s.pending->begin)
                         : scan.size;
    scan.damaged.push_back(*s.pending);
    s.pending.reset();
  }
  // The merge below compares with the last range only, so it needs them in order of their start.
  std::sort(scan.damaged.begin(), scan.damaged.end(),
            [](const DamagedRange& a, const DamagedRange& b) { return a.begin < b.begin; });

  // The events around each range, and ranges that touch merged into one.
  std::vector<DamagedRange> merged;
  for (const DamagedRange& range : scan.damaged) {
    // 100 to 200 and 200 to 300 become 100 to 300, with the first one's reason.
    if (!merged.empty() && merged.back().end >= range.begin) {
      if (range.end > merged.back().end) merged.back().end = range.end;
      continue;
    }
    merged.push_back(range);
  }
  size_t next = 0;
  // Events and ranges both ascend, so one index serves all ranges without going back. It stops at
  // the first event at or after the range's start; the one before it is the range's predecessor.
  for (DamagedRange& range : merged) {
    while (next < scan.events.size() && scan.events[next].offset < range.begin) ++next;
    if (next > 0) range.after = scan.events[next - 1].id;
    if (next < scan.events.size()) range.before = scan.events[next].id;
  }
  scan.damaged = std::move(merged);
}

// Drops the results too: scan() is empty afterwards, so copy what is needed first.
void IntactEventWalk::close() { state_ = std::make_unique<State>(); }

bool IntactEventWalk::finished() const { return state_->finished; }
bool IntactEventWalk::failed() const { return state_->failed; }
const std::string& IntactEventWalk::error() const { return state_->error; }
const DamageScan& IntactEventWalk::scan() const { return state_->scan; }

bool walkIntactEvents(const std::string& path, uint64_t begin, uint64_t rangeEnd,
                      const std::function<void(const EventView&)>& visit, DamageScan& scan,
                      std::string& error) {
  // Cleared first, so a walk that fails midway leaves no partial result here, though visit() has
  // already seen the events before the failure.
  scan = DamageScan{};
  IntactEventWalk walk;
  if (!walk.open(path, begin, rangeEnd, error)) {
    scan.size = walk.scan().size;
    return false;
  }
  EventView event;
  while (walk.next(&event)) {
    if (visit) visit(event);
  }
  if (walk.failed()) {
    error = walk.error();
    return false;
  }
  scan = walk.scan();
  return true;
}

std::string describeRange(const DamagedRange& range) {
  std::string text = "bytes " + std::to_string(range.begin) + " to " + std::to_string(range.end) +
                     " (" + std::to_string(range.end - range.begin) + " bytes)";
  if (range.after) text += " after event " + std::to_string(*range.after);
  if (range.before)
    text += std::string(range.after ? "," : "") + " before event " + std::to_string(*range.before);
  if (!range.after && !range.before) text += ", no intact event in the file";
  return text + ": " + range.reason;
}

}  // namespace quarvel
