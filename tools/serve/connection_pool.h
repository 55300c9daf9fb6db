// The threads of the HTTP server's connections. A connection holds its
// thread while it waits for a request (the library waits its keep-alive time
// for the first request too, and its read time for a request line begun), so
// a fixed number of threads let as many idle connections, such as a
// browser's spare ones, hold them all while real requests waited. This pool
// starts another thread whenever a connection comes and none is free, up to
// a bound; past it, connections wait in turn. Threads once started stay until
// the server stops.
#ifndef QUARVEL_TOOLS_SERVE_CONNECTION_POOL_H
#define QUARVEL_TOOLS_SERVE_CONNECTION_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace quarvel_serve {

class ConnectionPool : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(size_t mostThreads) : most_(mostThreads) {}
  ~ConnectionPool() override { shutdown(); }
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  void enqueue(std::function<void()> task) override;
  // Runs the connections still queued, then ends every thread.
  void shutdown() override;

 private:
  void work();

  const size_t most_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;  // threads waiting for a task
  bool stopping_ = false;
};

}  // namespace quarvel_serve

#endif  // QUARVEL_TOOLS_SERVE_CONNECTION_POOL_H
