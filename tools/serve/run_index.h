// One served run file: the index of its events, built once in steps taken by
// the index workers (tools/serve/index_workers.h), which then follow the file
// while it grows, with the run's summary,
// pages of its event table and its run-level plots taken from the index.
#ifndef QUARVEL_TOOLS_SERVE_RUN_INDEX_H
#define QUARVEL_TOOLS_SERVE_RUN_INDEX_H

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "tools/serve/run_reader.h"

namespace quarvel_serve {

enum class SortKey { Index, EventId, Time, Stations };

struct EventQuery {
  size_t offset = 0;
  size_t limit = 50;
  SortKey sort = SortKey::Index;
  bool descending = false;
  std::optional<int64_t> fromNs;  // GPS nanoseconds, both ends included
  std::optional<int64_t> toNs;
  std::optional<int> station;       // station identifier
  std::optional<uint8_t> hardware;  // bit t: hardware type t, any of them
  std::optional<int> trigger;       // bit of the trigger kind
};

class RunIndex {
 public:
  RunIndex(std::string id, std::string path);
  RunIndex(const RunIndex&) = delete;
  RunIndex& operator=(const RunIndex&) = delete;

  const std::string& id() const { return id_; }
  const std::string& path() const { return path_; }

  // The run's summary: file, size, indexing progress, events, time span,
  // hardware mix, trigger kinds, stations, damage and a tail being written.
  Record summary() const;
  // One page of the event table.
  Record events(const EventQuery& query) const;
  // Event rate and trigger kinds over time in `bins` bins, and how often each
  // station took part.
  Record plots(int bins) const;
  // Number of events indexed so far.
  size_t size() const;
  // The entry of the event at `index` in the file.
  std::optional<EventEntry> entry(size_t index) const;
  // Reads event `index`; false, with `error` set, when it cannot be read.
  bool readEvent(size_t index, bool withTraces, EventView& view, std::string& error) const;
  // Waits at most `patience` for the first walk to index `count` events, or
  // to end.
  void waitForEvents(size_t count, std::chrono::milliseconds patience) const;

  // One step of the indexing, taken by one thread at a time: the file
  // header, or one chunk of events, or a look at whether the file grew. The
  // pause before the next step comes back.
  std::chrono::milliseconds step();

 private:
  void firstWalkOver();
  void add(std::vector<EventEntry>& entries, const std::vector<uint8_t>& stations);
  Record row(size_t index) const;

  std::string id_;
  std::string path_;
  std::unique_ptr<RunReader> reader_;

  mutable std::shared_mutex lock_;  // guards everything below
  Record header_;
  std::string error_;           // why the file cannot be served, or has gone
  std::vector<Damage> damage_;  // the byte ranges the walk went past
  int64_t size_ = 0;
  int64_t indexedBytes_ = 0;
  bool partialTail_ = false;
  bool firstWalkDone_ = false;
  std::vector<EventEntry> entries_;
  std::vector<uint8_t> stations_;
  size_t timedEvents_ = 0;  // events whose gps_time_ns is not null
  int64_t firstTimeNs_ = 0;
  int64_t lastTimeNs_ = 0;
  std::array<uint64_t, 8> hardwareBlocks_{};
  std::array<uint64_t, 8> triggerEvents_{};
  std::array<uint64_t, 256> stationEvents_{};
  int64_t lastGrowth_ = 0;  // steady-clock milliseconds of the last growth seen

  mutable std::mutex waitLock_;
  mutable std::condition_variable indexed_;

  // The steps' own, touched by one step at a time.
  bool headerRead_ = false;
  int64_t offset_ = 0;
  std::vector<EventEntry> chunk_;
  std::vector<uint8_t> chunkStations_;
};

}  // namespace quarvel_serve

#endif  // QUARVEL_TOOLS_SERVE_RUN_INDEX_H
