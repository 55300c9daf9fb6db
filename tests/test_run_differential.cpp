// The run objects and the reader's getters on the same files: on every
// builder file both report the same events, blocks, fields and traces; on
// damaged and random inputs the run objects report exactly the reader's
// events up to the first one they refuse, and all of them when they refuse
// none; the consistency check's findings are the same through both.
#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/llog.h"
#include "reader/quarvel.h"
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

// The error lines the reader's consistency check logs on its current event,
// each once: those on llout1 (lengths), then those on llout0 (the failure
// notices of unknown hardware, which repeat the lines gathered before).
std::vector<std::string> libraryFindings() {
  std::stringbuf notices;
  std::stringbuf details;
  std::streambuf* const savedNotices = llout0.rdbuf(&notices);
  std::streambuf* const savedDetails = llout1.rdbuf(&details);
  checkConsistency();
  llout0.rdbuf(savedNotices);
  llout1.rdbuf(savedDetails);
  std::vector<std::string> findings;
  for (const std::string& text : {details.str(), notices.str()}) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.find(" - ERROR - ") == std::string::npos) continue;
      if (std::find(findings.begin(), findings.end(), line) == findings.end()) {
        findings.push_back(line);
      }
    }
  }
  return findings;
}

using Findings = std::vector<std::vector<std::string>>;

Findings findingsOfReader(const std::string& path) {
  testsupport::CapturedOutput quiet;
  Findings all;
  if (!openKovoEventFile(path.c_str())) return all;
  getFirstKovoEvent();
  for (bool more = actEventRead; more; more = getNextKovoEvent() != nullptr) {
    all.push_back(libraryFindings());
  }
  closeKovoEventFile();
  return all;
}

Findings findingsOfRun(const std::string& path) {
  quarvel::Run run;
  Findings all;
  if (!run.open(path)) return all;
  quarvel::EventView event;
  while (run.next(&event)) all.push_back(event.inconsistencies());
  return all;
}

// Events the check flags in every way: blocks of unknown hardware, trace
// lengths the ADC data do not match, a header_length that disagrees, two
// blocks with the same finding, and the mixed events (whose special German
// blocks have a header_length of their own).
std::vector<builder::Event> flaggedEvents(uint32_t seed) {
  std::vector<builder::Event> events = testsupport::mixedEvents(36, seed);
  for (builder::Event& event : events) {
    if (event.blocks.empty()) continue;
    builder::Block& block = event.blocks.front();
    switch (event.event_id % 7) {
      case 0:
        block.hwType = static_cast<uint8_t>(event.event_id % 2 == 0 ? 0 : 6);
        break;
      case 1:
        block.channel_mask |= 0x1;
        block.tracelength = static_cast<uint16_t>(block.tracelength + 1 + event.event_id % 5);
        break;
      case 2:
        block.headerLength = static_cast<uint16_t>(block.effectiveHeaderLength() + 1);
        block.channel_mask |= 0x1;
        break;
      case 3:
        event.blocks.push_back(block);
        event.blocks.back().hwType = 5;
        event.blocks.push_back(event.blocks.back());
        break;
      default:
        break;
    }
  }
  return events;
}

TEST(RunDifferential, TheConsistencyCheckFindsTheSameThroughBothApis) {
  builder::TempPath path("differential");
  size_t flagged = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    for (const bool changed : {false, true}) {
      builder::EventFile file;
      for (const builder::Event& event :
           changed ? flaggedEvents(seed) : testsupport::mixedEvents(30, seed)) {
        file.add(event);
      }
      file.writeTo(path.path());
      const Findings reader = findingsOfReader(path.path());
      const Findings run = findingsOfRun(path.path());
      ASSERT_EQ(run.size(), changed ? 36u : 30u) << "every event readable";
      EXPECT_EQ(run, reader) << "seed " << seed << (changed ? ", flagged" : "");
      for (const std::vector<std::string>& event : run) flagged += event.empty() ? 0 : 1;
    }
  }
  EXPECT_GT(flagged, 100u);
}

}  // namespace
}  // namespace test_run_differential
