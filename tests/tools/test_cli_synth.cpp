// quarvel synth: synthetic run files through the writer, read back by the
// tool's other subcommands.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"

namespace test_cli_synth {
namespace {

using clitest::CliResult;
using clitest::lines;
using clitest::readFile;
using clitest::runCli;

// Takes one JSON document per line, as the tool's json format prints them. A line that is not
// valid JSON makes parse throw, which fails the running test.
std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> records;
  for (const std::string& line : lines(text)) records.push_back(nlohmann::json::parse(line));
  return records;
}

// Every test gets its own fixture object and so its own temporary directory. The tests write a run
// there with synth() and then judge it through check, info, events, stations and trace, or by its
// raw bytes.
class CliSynthTest : public ::testing::Test {
 protected:
  // The extra options follow the output path; with none given the run is made with the tool's
  // defaults.
  CliResult synth(const std::string& path, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"synth", "-o", path};
    args.insert(args.end(), more.begin(), more.end());
    return runCli(args);
  }
  clitest::TempDir dir_;
};

TEST_F(CliSynthTest, TheSameSeedGivesTheSameBytes) {
  const std::string a = dir_.path("a");
  const std::string b = dir_.path("b");
  const std::string c = dir_.path("c");
  ASSERT_EQ(synth(a, {"--seed", "17"}).status, 0);
  ASSERT_EQ(synth(b, {"--seed", "17"}).status, 0);
  ASSERT_EQ(synth(c, {"--seed", "18"}).status, 0);
  // Whole files are compared, so a clock time or the output name finding its way into the bytes
  // would break the equality: a and b differ in name alone.
  EXPECT_EQ(readFile(a), readFile(b));
  EXPECT_NE(readFile(a), readFile(c));
  // A run without events is 40 bytes long, as the empty run further down shows, so a larger file
  // holds more than its header.
  EXPECT_GT(readFile(a).size(), 40u);
}

TEST_F(CliSynthTest, TheRunIsConsistentAndRealistic) {
  // No --run or --file is given here: the identifiers 123 and 7 expected below have to come from
  // this name.
  const std::string run = dir_.path("kv000123.f0007");
  const CliResult made = synth(run, {"--events", "40"});
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.err, "");
  // rfind from position 0 can match at the start alone, which makes this a prefix test; the rest
  // of the line is left open.
  EXPECT_EQ(made.out.rfind("wrote 40 events with ", 0), 0u) << made.out;

  const CliResult check = runCli({"check", run});
  EXPECT_EQ(check.status, 0) << check.out;

  const CliResult info = runCli({"info", "--format", "json", run});
  ASSERT_EQ(info.status, 0);
  const nlohmann::json summary = nlohmann::json::parse(info.out);
  EXPECT_EQ(summary["file_header"]["run_id"], 123) << "run and file from the DAQ name";
  EXPECT_EQ(summary["file_header"]["file_id"], 7);
  EXPECT_EQ(summary["events"], 40);
  std::set<std::string> types;
  for (const auto& [name, count] : summary["hardware"].items()) {
    // The type is the part of the key before its first blank, so several versions of one type fold
    // into one entry of the set. Six or more keys over four types mean that some type occurs in
    // more than one version.
    types.insert(name.substr(0, name.find(' ')));
  }
  EXPECT_EQ(types, (std::set<std::string>{"dutch", "french", "german", "dummy"}));
  EXPECT_GE(summary["hardware"].size(), 6u) << "several hardware versions";
  EXPECT_GE(summary["event_triggers"].size(), 2u);

  // Event times increase; every event has several stations.
  const std::vector<nlohmann::json> events =
      jsonLines(runCli({"events", run, "--format", "json"}).out);
  // Fatal on a mismatch, because the station loop below indexes this vector by event identifier.
  ASSERT_EQ(events.size(), 40u);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_GE(events[i]["ls_count"].get<int>(), 2);
    if (i == 0) continue;
    // Seconds and nanoseconds become one number, so a step over a full second compares correctly:
    // 10 s 999999999 ns comes before 11 s 0 ns.
    const auto time = [](const nlohmann::json& e) {
      return e["gps_seconds"].get<uint64_t>() * 1000000000ULL +
             e["gps_nanoseconds"].get<uint64_t>();
    };
    EXPECT_GT(time(events[i]), time(events[i - 1])) << "event " << i;
  }

  // Thresholds in their ranges, station times close to the event time.
  const std::vector<nlohmann::json> stations =
      jsonLines(runCli({"stations", run, "--format", "json"}).out);
  for (const nlohmann::json& station : stations) {
    for (int channel = 1; channel <= 4; ++channel) {
      const nlohmann::json& threshold = station["signal_threshold_" + std::to_string(channel)];
      // Null stands for a channel without a threshold and is skipped; the column itself must still
      // be there for all four channels.
      if (threshold.is_null()) continue;
      EXPECT_GE(threshold.get<int>(), 100);
      EXPECT_LE(threshold.get<int>(), 600);
    }
    // Event identifiers count from 1 in a synthetic run, so event 1 is at index 0.
    const nlohmann::json& event = events[station["event_id"].get<size_t>() - 1];
    // Signed arithmetic, since a station may come before its event. A station at 10 s 500 ns and
    // an event at 9 s 999999000 ns are 1000000000 + 500 - 999999000 = 1500 ns apart.
    const int64_t apart =
        (station["gps_seconds"].get<int64_t>() - event["gps_seconds"].get<int64_t>()) *
            1000000000LL +
        station["gps_nanoseconds"].get<int64_t>() - event["gps_nanoseconds"].get<int64_t>();
    EXPECT_LE(std::abs(apart), 3000) << "station " << station["lsid"];
  }
}

// Noise around a baseline, and a pulse after the trigger position.
TEST_F(CliSynthTest, TracesHoldAPulseAboveTheNoise) {
  const std::string run = dir_.path("run");
  ASSERT_EQ(synth(run, {"--events", "3", "--hardware", "german,dutch"}).status, 0);
  const std::vector<nlohmann::json> stations =
      jsonLines(runCli({"stations", run, "--format", "json"}).out);
  // Without a station the loop below would pass with nothing tested.
  ASSERT_FALSE(stations.empty());
  for (const nlohmann::json& station : stations) {
    EXPECT_TRUE(station["hardware"] == "german" || station["hardware"] == "dutch");
    const CliResult trace = runCli(
        {"trace", run, "--event", std::to_string(station["event_id"].get<int>()), "--station",
         std::to_string(station["lsid"].get<int>()), "--format", "csv", "-o", "-"});
    ASSERT_EQ(trace.status, 0) << trace.err;
    const size_t pulseAt = station["trigger_pos"].get<size_t>();
    std::vector<std::string> rows = lines(trace.out);
    // With the heading gone, the index of a row is its sample number.
    rows.erase(rows.begin());
    const size_t channels = station["channel_count"].get<size_t>();
    for (size_t channel = 1; channel <= channels; ++channel) {
      int quiet = 0;
      int loud = 0;
      for (size_t i = 0; i < rows.size(); ++i) {
        std::istringstream cells(rows[i]);
        std::string cell;
        // Column 0 is the sample number, so channel 2 is the third cell; the last getline leaves
        // it in cell.
        for (size_t k = 0; k <= channel; ++k) std::getline(cells, cell, ',');
        const int excursion = std::abs(std::stoi(cell) - 2048);
        // The 8 is added on the left because pulseAt - 8 would wrap around for a small unsigned
        // position. With pulseAt at 100, samples 0 to 91 count as quiet and 100 to 163 as loud;
        // the eight between count as neither.
        if (i + 8 < pulseAt) quiet = std::max(quiet, excursion);
        if (i >= pulseAt && i < pulseAt + 64) loud = std::max(loud, excursion);
      }
      EXPECT_GT(loud, 2 * quiet) << "station " << station["lsid"] << " channel " << channel;
    }
  }
}

TEST_F(CliSynthTest, ChosenHardwareOnlyAndEmptyRuns) {
  const std::string run = dir_.path("run");
  ASSERT_EQ(synth(run, {"--events", "10", "--hardware", "french,ospa", "--run", "9"}).status, 0);
  const std::vector<nlohmann::json> stations =
      jsonLines(runCli({"stations", run, "--format", "json"}).out);
  ASSERT_FALSE(stations.empty());
  for (const nlohmann::json& station : stations) {
    // The old spelling ospa is taken on input; every output says dummy.
    EXPECT_TRUE(station["hardware"] == "french" || station["hardware"] == "dummy");
  }
  const nlohmann::json summary =
      nlohmann::json::parse(runCli({"info", "--format", "json", run}).out);
  EXPECT_EQ(summary["file_header"]["run_id"], 9);

  // Zero events is a valid request: the file is then the 40-byte header alone, and check accepts
  // it.
  const std::string empty = dir_.path("empty");
  const CliResult none = synth(empty, {"--events", "0"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(readFile(empty).size(), 40u);
  EXPECT_EQ(runCli({"check", empty}).status, 0);
}

TEST_F(CliSynthTest, UnwritableOutputFails) {
  const std::string path = dir_.path("no/such/dir/run");
  const CliResult result = synth(path);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(lines(result.err).size(), 1u);
  // The path is part of the message; the system's reason after it is left open.
  EXPECT_EQ(result.err.rfind("quarvel: " + path + ": ", 0), 0u) << result.err;
}

}  // namespace
}  // namespace test_cli_synth
