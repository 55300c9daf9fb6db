// The run objects and the reader's getters on the same files: on every
// builder file both report the same events, blocks, fields and traces; on
// damaged and random inputs the run objects report exactly the reader's
// events up to the first one they refuse, and all of them when they refuse
// none.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/run.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"
#include "testing/support/run_walks.h"

namespace test_run_differential {
namespace {

testsupport::Walk readerWalk(const std::string& path) {
  testsupport::CapturedOutput quiet;
  return testsupport::walkWithReader(path);
}

// The lines up to (not including) the event line at `events`.
size_t linesOfEvents(const std::vector<std::string>& lines, size_t events) {
  size_t seen = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("event ", 0) == 0 && seen++ == events) return i;
  }
  return lines.size();
}

size_t eventCount(const std::vector<std::string>& lines) {
  size_t count = 0;
  for (const std::string& line : lines) count += line.rfind("event ", 0) == 0 ? 1 : 0;
  return count;
}

TEST(RunDifferential, BothApisReportTheSameOnEveryBuilderFile) {
  builder::TempPath path("differential");
  for (int events : {0, 1, 6, 50}) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      builder::EventFile file;
      for (const builder::Event& event : testsupport::mixedEvents(events, seed)) file.add(event);
      file.writeTo(path.path());
      const testsupport::Walk run = testsupport::walkWithRun(path.path());
      const testsupport::Walk reader = readerWalk(path.path());
      EXPECT_EQ(run.end, "end");
      EXPECT_EQ(eventCount(run.lines), static_cast<size_t>(events));
      EXPECT_EQ(run.lines, reader.lines) << events << " events, seed " << seed;
    }
  }
}

TEST(RunDifferential, OnDamagedInputsTheRunObjectsGiveTheReadersEventsUpToTheirStop) {
  builder::EventFile file;
  for (const builder::Event& event : testsupport::mixedEvents(18, 77)) file.add(event);
  const builder::Bytes original = file.bytes();
  std::mt19937 random(4242);
  builder::TempPath path("differential");
  int stopped = 0;
  for (int round = 0; round < 300; ++round) {
    builder::Bytes bytes = original;
    switch (round % 3) {
      case 0:  // a few bytes changed anywhere after the file header
        for (int k = 0; k < 1 + static_cast<int>(random() % 4); ++k) {
          bytes[40 + random() % (bytes.size() - 40)] ^= static_cast<uint8_t>(1 + random() % 255);
        }
        break;
      case 1:  // cut short
        bytes.resize(40 + random() % (bytes.size() - 40));
        break;
      default:  // random bytes after a valid prefix
        for (size_t i = 40 + random() % (bytes.size() - 40); i < bytes.size(); ++i) {
          bytes[i] = static_cast<uint8_t>(random());
        }
        break;
    }
    builder::writeBytes(path.path(), bytes);
    const testsupport::Walk run = testsupport::walkWithRun(path.path());
    const testsupport::Walk reader = readerWalk(path.path());
    const size_t taken = eventCount(run.lines);
    ASSERT_LE(taken, eventCount(reader.lines)) << "round " << round;
    const size_t cut = linesOfEvents(reader.lines, taken);
    EXPECT_EQ(run.lines, std::vector<std::string>(reader.lines.begin(), reader.lines.begin() + cut))
        << "round " << round << " ended " << run.end;
    if (run.end == "end") EXPECT_EQ(run.lines, reader.lines) << "round " << round;
    stopped += run.end != "end" ? 1 : 0;
  }
  EXPECT_GT(stopped, 150);  // most damage is seen
}

}  // namespace
}  // namespace test_run_differential
