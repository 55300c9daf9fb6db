/*
 * Builds an index of one run file in memory and answers the page's questions from it. A worker
 * calls step() again and again: it reads the header once, then walks the file a chunk at a time
 * and adds the events and running counts under the exclusive lock, and returns how long to pause.
 * After the first pass the same steps follow a growing file. summary(), events() and plots() read
 * under the shared lock, while readEvent() goes back to the file at an indexed offset. step() must
 * not run twice at once for a run, since it uses its chunk buffers and the reader's walk without a
 * lock.
 */
#include "tools/serve/run_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <numeric>

#include "format/trigger_kinds.h"
#include "schema/rows.h"
#include "tools/base_name.h"
#include "tools/event_positions.h"
#include "tools/hardware_names.h"

namespace quarvel_serve {

namespace {

using quarvel_tool::hardwareName;

constexpr int kWalkChunk = 4096;  // events listed under one lock of the reader
constexpr auto kFollowPause = std::chrono::milliseconds(200);  // between looks at a grown file
constexpr auto kRetryPause = std::chrono::seconds(1);  // before opening a missing file again
constexpr int64_t kStillWrittenMs = 60000;  // a cut tail this recent is an event being written

// The steady clock, since these values are only subtracted from one another and a change of the
// system time must not disturb them.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Milliseconds since the file was last written, by the wall clock of file
// times; 0 for a time still to come.
int64_t sinceWrittenMs(const struct stat& info) {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const int64_t written = int64_t{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1000000;
  return std::max<int64_t>(0, now - written);
}

constexpr int64_t kNanosecondsPerSecond = 1000000000;

// 1300000000250000000 gives 1300000000 seconds and 250000000 nanoseconds. The whole value goes
// along as an integer, because a double could not hold it exactly.
Record timeRecord(int64_t timeNs) {
  Record time;
  time["gps_seconds"] = timeNs / kNanosecondsPerSecond;
  time["gps_nanoseconds"] = timeNs % kNanosecondsPerSecond;
  time["gps_time_ns"] = timeNs;
  return time;
}

Record names(uint8_t bits, const std::vector<std::string>& all) {
  Record list = Record::array();
  // Bit k selects the k-th name: bits 5, which is 1 + 4, give the names at 0 and 2. A set bit
  // beyond the end of the list is left out.
  for (size_t k = 0; k < all.size() && k < 8; ++k) {
    if (bits & (1u << k)) list.push_back(all[k]);
  }
  return list;
}

const std::vector<std::string>& hardwareNames() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> names;
    for (int type = 0; type < 8; ++type) names.push_back(hardwareName(type));
    return names;
  }();
  return list;
}

}  // namespace

// The position in this list is the kind's bit number, which lets names(), summary() and plots()
// use one index for both the name and the count.
const std::vector<std::string>& eventTriggerKindNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (int k = 0; k < quarvel::format::kEventTriggerKinds; ++k) {
      list.push_back(quarvel::format::kTriggerKindNames[k].name);
    }
    return list;
  }();
  return names;
}

// The one conversion behind sorting, time filters, plots and the first and last times, so they
// agree on which events have no time. `timeNs` is meant to be used only when this returns true.
bool EventEntry::time(int64_t& timeNs) const {
  return quarvel::schema::gpsTimeNanoseconds(gpsSeconds, gpsNanoseconds, timeNs);
}

// `path` has been moved from by the time the reader is made, so the reader takes path_, which must
// be declared before reader_.
RunIndex::RunIndex(std::string id, std::string path)
    : id_(std::move(id)), path_(std::move(path)), reader_(makeRunReader(path_)) {
  // A run waiting for its first step shows its size, with nothing indexed.
  struct stat info;
  if (stat(path_.c_str(), &info) == 0) size_ = info.st_size;
}

// Takes waitLock_ before lock_, the same order as waitForEvents(), so the two cannot deadlock.
// Holding waitLock_ while the flag changes keeps a waiter from testing the old value and then
// sleeping through the notification.
void RunIndex::firstWalkOver() {
  {
    std::lock_guard<std::mutex> hold(waitLock_);
    std::unique_lock<std::shared_mutex> write(lock_);
    firstWalkDone_ = true;
  }
  indexed_.notify_all();
}

// One round of indexing; the result is the pause before the next. A failure is kept in error_ for
// the page and tried again after a pause, so the run recovers by itself once the file can be read.
std::chrono::milliseconds RunIndex::step() {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  if (!headerRead_) {
    Record header;
    std::string error;
    if (!reader_->header(header, error)) {
      {
        std::unique_lock<std::shared_mutex> write(lock_);
        error_ = error;
      }
      // Releases the waiters too: no events will come while the header cannot be read.
      if (!firstWalkDone_) firstWalkOver();
      return duration_cast<milliseconds>(kRetryPause);
    }
    // The file last grew when it was last written, which may be long before
    // the server began: an old cut file is cut from the start.
    struct stat info;
    const bool present = stat(path_.c_str(), &info) == 0;
    std::unique_lock<std::shared_mutex> write(lock_);
    header_ = header;
    error_.clear();
    if (present) size_ = info.st_size;
    // Moves the file's age onto the steady clock. A file written 5 minutes ago gets a growth time
    // 300000 ms back, past kStillWrittenMs, so a cut tail shows as "cut" at once.
    lastGrowth_ = nowMs() - (present ? sinceWrittenMs(info) : 0);
    headerRead_ = true;
    offset_ = static_cast<int64_t>(quarvel_tool::firstEventOffset());
  }

  chunk_.clear();
  chunkStations_.clear();
  // Runs without lock_, so requests are answered from the index while the file is being read.
  const WalkResult result = reader_->walk(offset_, kWalkChunk, chunk_, chunkStations_);
  // Looked at after the walk: a size taken before it could be smaller than the offset reached in a
  // growing file and pass for a shrunken one.
  struct stat info;
  const bool present = stat(path_.c_str(), &info) == 0;
  const int64_t size = present ? info.st_size : -1;
  // Saved at once, because later calls may overwrite errno.
  const int missing = present ? 0 : errno;
  {
    // Entries, offset, size and error change under one lock, so a summary never sees new events
    // beside an old offset.
    std::unique_lock<std::shared_mutex> write(lock_);
    add(chunk_, chunkStations_);
    offset_ = result.nextOffset;
    indexedBytes_ = offset_;
    if (size > size_) lastGrowth_ = nowMs();
    if (present) size_ = size;
    partialTail_ = result.end == WalkEnd::Partial;
    // The walk may go on reading a file that has been removed; the page
    // is told all the same.
    if (!present) {
      error_ = std::strerror(missing);
    } else if (size < indexedBytes_) {
      error_ = "the file shrank to " + std::to_string(size) + " bytes after " +
               std::to_string(indexedBytes_) + " were indexed";
    } else if (result.end == WalkEnd::Unusable) {
      error_ = result.message;
    } else {
      error_.clear();
    }
    // The walk reports a damaged range once, so appending makes no duplicates.
    damage_.insert(damage_.end(), result.damage.begin(), result.damage.end());
  }
  if (result.end == WalkEnd::More) {
    {
      // Taken so that no waiter misses the news between its test and its wait.
      std::lock_guard<std::mutex> hold(waitLock_);
    }
    indexed_.notify_all();
    // No pause while there is more to read. The chunk limit still ends the step, so waiters hear
    // of the events listed so far.
    return milliseconds(0);
  }
  if (!firstWalkDone_) firstWalkOver();
  return duration_cast<milliseconds>(result.end == WalkEnd::Unusable ? kRetryPause : kFollowPause);
}

// Needs lock_ held exclusively. Besides appending, it keeps the totals up to date, so summary()
// need not go through the events.
void RunIndex::add(std::vector<EventEntry>& entries, const std::vector<uint8_t>& stations) {
  const uint32_t base = static_cast<uint32_t>(stations_.size());
  for (EventEntry& entry : entries) {
    // Chunk positions become positions in stations_: with 1000 identifiers already there, 7
    // becomes 1007. The change is made in `entries` itself, because the station loop below uses it
    // again.
    entry.stationsBegin += base;
    int64_t time = 0;
    if (entry.time(time)) {
      if (timedEvents_ == 0) firstTimeNs_ = lastTimeNs_ = time;
      // Events need not be in time order in the file, so both ends are compared for every timed
      // event.
      firstTimeNs_ = std::min(firstTimeNs_, time);
      lastTimeNs_ = std::max(lastTimeNs_, time);
      ++timedEvents_;
    }
    for (int k = 0; k < 8; ++k) {
      if (entry.triggers & (1u << k)) ++triggerEvents_[k];
    }
    entries_.push_back(entry);
  }
  stations_.insert(stations_.end(), stations.begin(), stations.end());
  for (const EventEntry& entry : entries) {
    // Cleared for each event, so a station with two blocks in one event counts as one event for
    // that station.
    uint8_t seen[256] = {};
    for (uint32_t i = 0; i < entry.stationCount; ++i) {
      const uint8_t lsid = stations_[entry.stationsBegin + i];
      if (!seen[lsid]) ++stationEvents_[lsid];
      seen[lsid] = 1;
    }
  }
  // Blocks per hardware type are counted from the event's types; an event
  // with two types counts once for each.
  for (const EventEntry& entry : entries) {
    for (int t = 0; t < 8; ++t) {
      if (entry.hardware & (1u << t)) ++hardwareBlocks_[t];
    }
  }
}

Record RunIndex::summary() const {
  std::shared_lock<std::shared_mutex> read(lock_);
  Record run;
  run["id"] = id_;
  run["name"] = quarvel_tool::baseName(path_);
  run["path"] = path_;
  run["header"] = header_.is_null() ? Record(nullptr) : header_;
  run["size_bytes"] = size_;
  run["indexed_bytes"] = indexedBytes_;
  // False once the first pass is over, even if the file grows later and more events are added.
  run["indexing"] = !firstWalkDone_;
  // Capped at 1, since a file that shrank has more bytes indexed than it now holds. An empty file
  // counts as complete.
  run["progress"] = size_ > 0 ? std::min(1.0, double(indexedBytes_) / double(size_)) : 1.0;
  run["events"] = entries_.size();
  run["untimed_events"] = entries_.size() - timedEvents_;
  run["error"] = error_.empty() ? Record(nullptr) : Record(error_);
  if (timedEvents_ == 0) {
    run["first_time"] = nullptr;
    run["last_time"] = nullptr;
  } else {
    run["first_time"] = timeRecord(firstTimeNs_);
    run["last_time"] = timeRecord(lastTimeNs_);
  }
  Record hardware = Record::object();
  for (int t = 0; t < 8; ++t) {
    // Types without a name of their own count together as unknown.
    if (hardwareBlocks_[t] == 0) continue;
    const std::string& name = hardwareNames()[t];
    // Adds to what the name already has, because several types can share one name.
    hardware[name] = hardware.value(name, uint64_t{0}) + hardwareBlocks_[t];
  }
  run["hardware_events"] = hardware;
  Record triggers = Record::object();
  const std::vector<std::string>& kinds = eventTriggerKindNames();
  // Kinds that never occurred are listed with 0, unlike hardware types, which are left out.
  for (size_t k = 0; k < kinds.size(); ++k) triggers[kinds[k]] = triggerEvents_[k];
  run["trigger_events"] = triggers;
  Record stations = Record::array();
  for (int lsid = 0; lsid < 256; ++lsid) {
    if (stationEvents_[lsid] > 0) stations.push_back(lsid);
  }
  run["stations"] = stations;
  Record damage = Record::array();
  for (const Damage& range : damage_) {
    Record found;
    found["begin"] = range.begin;
    found["end"] = range.end;
    found["reason"] = range.reason;
    damage.push_back(found);
  }
  run["damage"] = damage;
  if (partialTail_) {
    Record tail;
    tail["offset"] = indexedBytes_;
    // The bytes after the last whole event: a size of 1000 with 940 indexed leaves a tail of 60.
    tail["bytes"] = size_ - indexedBytes_;
    tail["state"] = nowMs() - lastGrowth_ < kStillWrittenMs ? "being written" : "cut";
    run["tail"] = tail;
  } else {
    run["tail"] = nullptr;
  }
  return run;
}

// Takes no lock and checks no bounds: events() calls it with lock_ held and an index in range.
// Locking here again would lock the shared mutex twice from one thread, which is undefined.
Record RunIndex::row(size_t index) const {
  const EventEntry& entry = entries_[index];
  Record row;
  row["event_index"] = index;
  row["event_id"] = entry.eventId;
  row["running_event_id"] = entry.runningEventId;
  row["gps_seconds"] = entry.gpsSeconds;
  row["gps_nanoseconds"] = entry.gpsNanoseconds;
  int64_t time = 0;
  row["gps_time_ns"] = entry.time(time) ? Record(time) : Record(nullptr);
  row["ls_count"] = entry.stationCount;
  Record lsids = Record::array();
  for (uint32_t i = 0; i < entry.stationCount; ++i) {
    lsids.push_back(stations_[entry.stationsBegin + i]);
  }
  row["stations"] = lsids;
  row["hardware"] = names(entry.hardware, hardwareNames());
  row["triggers"] = names(entry.triggers, eventTriggerKindNames());
  row["offset"] = entry.offset;
  row["length"] = entry.length;
  return row;
}

Record RunIndex::events(const EventQuery& query) const {
  std::shared_lock<std::shared_mutex> read(lock_);
  // An event must pass every filter given, and both ends of the time range are included.
  // `hardware` is a set of bits of which one match is enough, while `trigger` is the number of a
  // single kind.
  auto wanted = [&](const EventEntry& entry) {
    if (query.fromNs || query.toNs) {
      // An event without a time is in no time range.
      int64_t time = 0;
      if (!entry.time(time)) return false;
      if (query.fromNs && time < *query.fromNs) return false;
      if (query.toNs && time > *query.toNs) return false;
    }
    if (query.hardware && !(entry.hardware & *query.hardware)) return false;
    if (query.trigger && !(entry.triggers & (1u << *query.trigger))) return false;
    if (query.station) {
      const uint8_t* begin = stations_.data() + entry.stationsBegin;
      if (std::find(begin, begin + entry.stationCount, *query.station) ==
          begin + entry.stationCount) {
        return false;
      }
    }
    return true;
  };
  const bool filtered =
      query.fromNs || query.toNs || query.hardware || query.trigger || query.station;
  Record page;
  Record rows = Record::array();
  size_t total = 0;
  if (!filtered && query.sort == SortKey::Index) {
    // The plain table in file order needs no pass over the index.
    total = entries_.size();
    for (size_t i = 0; i < query.limit && query.offset + i < total; ++i) {
      // With 10 events, descending, offset 3 begins at 10 - 1 - 3 = 6. The loop's test against
      // `total` keeps this subtraction from going below zero.
      const size_t at = query.descending ? total - 1 - query.offset - i : query.offset + i;
      rows.push_back(row(at));
    }
  } else {
    std::vector<uint32_t> order;
    order.reserve(filtered ? 1024 : entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (wanted(entries_[i])) order.push_back(static_cast<uint32_t>(i));
    }
    total = order.size();
    auto key = [&](uint32_t i) -> int64_t {
      const EventEntry& entry = entries_[i];
      int64_t time = 0;
      switch (query.sort) {
        case SortKey::EventId:
          return entry.eventId;
        case SortKey::Time:
          // Events without a time come first.
          return entry.time(time) ? time : INT64_MIN;
        case SortKey::Stations:
          return entry.stationCount;
        case SortKey::Index:
          break;
      }
      // File order is its own key, used here when the list is filtered.
      return i;
    };
    // Ties go in file order; descending is the ascending order reversed.
    auto before = [&](uint32_t a, uint32_t b) {
      const int64_t ka = key(a);
      const int64_t kb = key(b);
      if (ka != kb) return query.descending ? ka > kb : ka < kb;
      // No two events compare equal, which matters because partial_sort is not stable: without
      // this, an event could turn up on two pages or on none.
      return query.descending ? a > b : a < b;
    };
    // Sorting stops at the end of the page: offset 200 and limit 100 put just the first 300 in
    // order. An offset past the end gives no rows, but `total` is still reported.
    const size_t end = std::min(total, query.offset + query.limit);
    if (query.offset < end) {
      std::partial_sort(order.begin(), order.begin() + static_cast<long>(end), order.end(), before);
      for (size_t i = query.offset; i < end; ++i) rows.push_back(row(order[i]));
    }
  }
  page["total"] = total;
  page["indexed"] = entries_.size();
  page["offset"] = query.offset;
  page["limit"] = query.limit;
  page["rows"] = rows;
  return page;
}

// Expects at least one bin, since `bins` divides the span below.
Record RunIndex::plots(int bins) const {
  std::shared_lock<std::shared_mutex> read(lock_);
  Record plots;
  const std::vector<std::string>& kinds = eventTriggerKindNames();
  std::vector<uint64_t> rate(static_cast<size_t>(bins), 0);
  std::vector<std::vector<uint64_t>> perKind(kinds.size(), std::vector<uint64_t>(bins, 0));
  // The added 1 keeps the last event inside the last bin. For times 0 to 99 in 10 bins the span is
  // 100 and time 99 falls in bin 9; with a span of 99 it would land in bin 10, past the end. It
  // also makes the span 1 when all times are equal.
  const int64_t span = lastTimeNs_ - firstTimeNs_ + 1;
  if (timedEvents_ > 0) {
    for (const EventEntry& entry : entries_) {
      int64_t time = 0;
      if (!entry.time(time)) continue;
      // The product can outgrow 64 bits: a year is about 3.15e16 ns, and 1000 bins make that
      // 3.15e19, above the limit of 9.22e18.
      const size_t bin =
          static_cast<size_t>((static_cast<__int128>(time - firstTimeNs_) * bins) / span);
      ++rate[bin];
      for (size_t k = 0; k < kinds.size(); ++k) {
        if (entry.triggers & (1u << k)) ++perKind[k][bin];
      }
    }
  }
  // Without an event time the bins have no time either: null, not GPS 0.
  const double binSeconds = double(span) / bins / 1e9;
  plots["bins"] = bins;
  plots["bin_seconds"] = timedEvents_ == 0 ? Record(nullptr) : Record(binSeconds);
  plots["first_time"] = timedEvents_ == 0 ? Record(nullptr) : timeRecord(firstTimeNs_);
  Record starts = Record::array();
  for (int b = 0; b < bins; ++b) {
    // Nanosecond times near 1.3e18 are beyond what a double holds exactly, so whole seconds and
    // remainder are converted apart and then added.
    starts.push_back(timedEvents_ == 0
                         ? Record(nullptr)
                         : Record(double(firstTimeNs_ / 1000000000LL) +
                                  double(firstTimeNs_ % 1000000000LL) / 1e9 + b * binSeconds));
  }
  plots["bin_start_gps_seconds"] = starts;
  plots["events"] = rate;
  Record triggers = Record::object();
  for (size_t k = 0; k < kinds.size(); ++k) triggers[kinds[k]] = perKind[k];
  plots["trigger_events"] = triggers;
  Record participation = Record::array();
  for (int lsid = 0; lsid < 256; ++lsid) {
    if (stationEvents_[lsid] == 0) continue;
    Record station;
    station["lsid"] = lsid;
    station["events"] = stationEvents_[lsid];
    participation.push_back(station);
  }
  plots["station_events"] = participation;
  return plots;
}

size_t RunIndex::size() const {
  std::shared_lock<std::shared_mutex> read(lock_);
  return entries_.size();
}

std::optional<EventEntry> RunIndex::entry(size_t index) const {
  std::shared_lock<std::shared_mutex> read(lock_);
  if (index >= entries_.size()) return std::nullopt;
  // A copy, because entries_ may move in memory as soon as the lock is released and step() adds
  // more.
  return entries_[index];
}

// The lock is held just for the lookup in entry(), so a slow read does not hold up indexing.
bool RunIndex::readEvent(size_t index, bool withTraces, EventView& view, std::string& error) const {
  const std::optional<EventEntry> found = entry(index);
  if (!found) {
    error = "no event " + std::to_string(index) + " in this run";
    return false;
  }
  if (!reader_->readEvent(found->offset, withTraces, view, error)) return false;
  // The offset may point at another event if the file was replaced after indexing, so the
  // identifier read is compared with the indexed one.
  if (view.record.value("event_id", found->eventId) != found->eventId) {
    error = "the file has changed since it was indexed: event " + std::to_string(index) +
            " is no longer where it was";
    return false;
  }
  // The reader knows an offset but not the event's place in the run, so the index is filled in
  // here, for the event and its stations.
  view.record["event_index"] = index;
  for (StationView& station : view.stations) station.record["event_index"] = index;
  return true;
}

// Returns when `count` events are indexed, the first pass is over or `patience` has run out,
// without saying which; the caller looks at size() afterwards. The end of the first pass counts
// because the file may hold fewer events than asked for.
void RunIndex::waitForEvents(size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock<std::mutex> hold(waitLock_);
  indexed_.wait_for(hold, patience, [this, count] {
    std::shared_lock<std::shared_mutex> read(lock_);
    return firstWalkDone_ || entries_.size() >= count;
  });
}

}  // namespace quarvel_serve
