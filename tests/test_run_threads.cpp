// Runs in threads: each thread walks its own runs, and every thread's result
// equals the walk of a single thread. Built and run under ThreadSanitizer in
// CI as well (scripts/test --thread-sanitize).
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "run/run.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/run_walks.h"

namespace test_run_threads {
namespace {

TEST(RunThreads, EachThreadWalkingItsOwnRunsGetsTheSingleThreadedResult) {
  constexpr int kThreads = 8;
  std::vector<builder::Bytes> files;
  std::vector<std::unique_ptr<builder::TempPath>> paths;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    builder::EventFile file;
    for (const builder::Event& event : testsupport::mixedEvents(40, seed)) file.add(event);
    files.push_back(file.bytes());
    paths.push_back(std::make_unique<builder::TempPath>("threads"));
    builder::writeBytes(paths.back()->path(), files.back());
  }
  std::vector<testsupport::Walk> alone;
  for (const auto& path : paths) alone.push_back(testsupport::walkWithRun(path->path()));

  // Each thread walks every file in its own order, some from memory, with and without resync.
  std::vector<std::vector<testsupport::Walk>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (size_t k = 0; k < files.size(); ++k) {
        const size_t f = (k + t) % files.size();
        quarvel::RunOptions options;
        options.resync = t % 2 == 0;
        quarvel::Run run;
        if (t % 3 == 0) {
          run.openMemory(files[f].data(), files[f].size(), "memory", options);
        } else {
          run.open(paths[f]->path(), options);
        }
        results[t].push_back(testsupport::walkWithRun(run));
        results[t].back().end += " of file " + std::to_string(f);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[t].size(), files.size());
    for (size_t k = 0; k < files.size(); ++k) {
      const size_t f = (k + t) % files.size();
      EXPECT_EQ(results[t][k].lines, alone[f].lines) << "thread " << t << ", file " << f;
      EXPECT_EQ(results[t][k].end, "end of file " + std::to_string(f));
      EXPECT_FALSE(alone[f].lines.empty());
    }
  }
}

}  // namespace
}  // namespace test_run_threads
