/*
 * Runs queued connections on threads started on demand. enqueue adds a task and may start a
 * thread, whose work loop takes tasks from the front. mutex_ guards the queue, the idle count and
 * the stop mark, and is released while a task runs.
 */
#include "tools/serve/connection_pool.h"

#include <system_error>
#include <utility>

namespace quarvel_serve {

void ConnectionPool::enqueue(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
  // A notified thread counts as idle until it wakes, hence the comparison with the queue's length:
  // one idle thread and two tasks start another.
  if (idle_ < tasks_.size() && threads_.size() < most_) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to be had now: the task waits for one of the others, or,
      // without any, runs here.
      if (threads_.empty()) {
        std::function<void()> alone = std::move(tasks_.back());
        tasks_.pop_back();
        lock.unlock();
        alone();
        return;
      }
    }
  }
  wake_.notify_one();
}

void ConnectionPool::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without the lock, which the threads need to finish.
  for (std::thread& thread : threads_) thread.join();
}

void ConnectionPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    // Reached with an empty queue only when stopping, so queued tasks still run.
    if (tasks_.empty()) return;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace quarvel_serve
