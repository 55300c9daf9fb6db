// The threads that index the served runs: a bounded number of them, however
// many files there are, taking turns at the runs. A run's turn is one step
// of its indexing (its header, one chunk of events, or a look at whether the
// file grew); a run waiting for its first turn is listed all the same, as
// being indexed.
#ifndef QUARVEL_TOOLS_SERVE_INDEX_WORKERS_H
#define QUARVEL_TOOLS_SERVE_INDEX_WORKERS_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace quarvel_serve {

class RunIndex;

class IndexWorkers {
 public:
  IndexWorkers();
  // Ends the steps under way and waits for them; the runs are then left.
  ~IndexWorkers();
  IndexWorkers(const IndexWorkers&) = delete;
  IndexWorkers& operator=(const IndexWorkers&) = delete;

  // Gives `run` its turns, the first one after the runs added before it.
  void add(const std::shared_ptr<RunIndex>& run);

 private:
  using Clock = std::chrono::steady_clock;
  struct Turn {
    Clock::time_point due;
    uint64_t order;  // turns due at once go in the order given
    std::weak_ptr<RunIndex> run;
    bool operator>(const Turn& other) const {
      return due != other.due ? due > other.due : order > other.order;
    }
  };

  void work();
  void queue(Clock::time_point due, std::weak_ptr<RunIndex> run);

  std::mutex lock_;  // guards everything below
  std::condition_variable wake_;
  std::priority_queue<Turn, std::vector<Turn>, std::greater<Turn>> turns_;
  uint64_t given_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quarvel_serve

#endif  // QUARVEL_TOOLS_SERVE_INDEX_WORKERS_H
