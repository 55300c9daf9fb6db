#include "tools/serve/index_workers.h"

#include <algorithm>

#include "tools/serve/run_index.h"

namespace quarvel_serve {

namespace {

// As many as the cores, within bounds: a directory of tens of thousands of
// files must not need a thread each.
size_t workerCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores, 2, 16);
}

}  // namespace

IndexWorkers::IndexWorkers() {
  const size_t count = workerCount();
  for (size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
}

IndexWorkers::~IndexWorkers() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void IndexWorkers::add(const std::shared_ptr<RunIndex>& run) { queue(Clock::now(), run); }

void IndexWorkers::queue(Clock::time_point due, std::weak_ptr<RunIndex> run) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    turns_.push(Turn{due, given_++, std::move(run)});
  }
  wake_.notify_one();
}

void IndexWorkers::work() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stop_) {
    if (turns_.empty()) {
      wake_.wait(hold);
      continue;
    }
    const Clock::time_point due = turns_.top().due;
    if (due > Clock::now()) {
      wake_.wait_until(hold, due);
      continue;
    }
    std::weak_ptr<RunIndex> next = turns_.top().run;
    turns_.pop();
    hold.unlock();
    // Each run is in the queue once, so that one thread at a time steps it.
    std::chrono::milliseconds pause{0};
    bool served = false;
    if (const std::shared_ptr<RunIndex> run = next.lock()) {
      pause = run->step();
      served = true;
    }
    hold.lock();
    if (served) {
      turns_.push(Turn{Clock::now() + pause, given_++, std::move(next)});
      hold.unlock();
      wake_.notify_one();
      hold.lock();
    }
  }
}

}  // namespace quarvel_serve
