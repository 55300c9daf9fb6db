// quarvel serve over HTTP: every endpoint of the JSON interface and the page,
// the refusals (token, Host header, paths, methods, parameters, sizes), runs
// being written, damaged and vanished files, directories, several requests
// at once, and the stop by Ctrl-C.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/builder/event_file_builder.h"
#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"
#include "tests/tools/damaged_runs.h"
#include "tests/tools/serve_process.h"
#include "tools/serve/host_check.h"

namespace test_serve_http {
namespace {

using clitest::HttpAnswer;
using clitest::ServeProcess;
using nlohmann::json;

json bodyOf(const HttpAnswer& answer) { return json::parse(answer.body, nullptr, false); }

std::string errorOf(const HttpAnswer& answer) {
  const json body = bodyOf(answer);
  return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "";
}

// Asks `ask` again until `done` holds for its answer or 10 seconds pass.
json waitFor(const std::function<json()>& ask, const std::function<bool(const json&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  json last = ask();
  while (!done(last) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    last = ask();
  }
  return last;
}

std::string bytesOf(const std::string& path) { return clitest::readFile(path); }

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void appendBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

// The number of threads of process `pid`.
size_t threadsOf(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  size_t count = 0;
  if (DIR* dir = opendir(tasks.c_str())) {
    while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = dir_.path("kv000042.f0003");
    clitest::writeKnownRun(run_);
  }

  // A server of the known run whose index is complete.
  std::unique_ptr<ServeProcess> serveKnownRun(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {run_};
    args.insert(args.end(), extra.begin(), extra.end());
    auto server = std::make_unique<ServeProcess>(args);
    EXPECT_TRUE(server->started());
    waitFor([&] { return bodyOf(server->get("/api/runs/1")); },
            [](const json& run) { return run.value("indexing", true) == false; });
    return server;
  }

  clitest::TempDir dir_;
  std::string run_;
};

TEST_F(ServeTest, StartsOnAFreeLoopbackPortWithATokenAndStopsOnCtrlC) {
  ServeProcess server({run_});
  ASSERT_TRUE(server.started());
  EXPECT_EQ(server.banner().front(), "serving 1 run file from 1 path; Ctrl-C stops");
  EXPECT_EQ(server.token().size(), 32u);
  EXPECT_EQ(server.url(),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/?token=" + server.token());
  // Two servers get two tokens.
  ServeProcess other({run_});
  ASSERT_TRUE(other.started());
  EXPECT_NE(other.token(), server.token());
  EXPECT_NE(other.port(), server.port());
  int status = -1;
  std::string rest;
  server.stop(status, rest);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rest, "stopped\n");
}

// A client that began a large download and stopped reading, or one that
// began a request line and sent no more: Ctrl-C ends the server at once all
// the same, with the same status and line, and does not wait out the 30 s
// the server waits for a client to read, or the 10 s it waits for one to send.
TEST_F(ServeTest, CtrlCStopsAtOnceWithStalledClients) {
  const std::string big = dir_.path("big");
  ASSERT_EQ(clitest::runCli({"synth", "-o", big, "--events", "2000"}).status, 0);
  for (const bool download : {true, false}) {
    ServeProcess server({big});
    ASSERT_TRUE(server.started());
    waitFor([&] { return bodyOf(server.get("/api/runs/1")); },
            [](const json& run) { return run.value("indexing", true) == false; });
    // The download has far more bytes than the sockets' buffers hold.
    const std::string port = std::to_string(server.port());
    const int stalled = server.connection(
        download ? "GET /api/runs/1/extract?events=0-1999 HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                       "\r\nAuthorization: token " + server.token() + "\r\n\r\n"
                 : "GET /api/runs/1 HTTP/1.1\r\nHost: 127.0.0.1:");
    ASSERT_GE(stalled, 0);
    char first[16];
    if (download) ASSERT_GT(recv(stalled, first, sizeof first, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    int status = -1;
    std::string rest;
    server.stop(status, rest);
    const auto waited = std::chrono::steady_clock::now() - start;
    // A hang check, far below the timeouts.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 5000)
        << download;
    EXPECT_EQ(status, 0) << download;
    EXPECT_EQ(rest, "stopped\n") << download;
    close(stalled);
  }
}

// The processes that `pid`'s threads started and that still run.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> found;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = opendir(tasks.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream in(tasks + "/" + entry->d_name + "/children");
      for (pid_t child = 0; in >> child;) found.push_back(child);
    }
    closedir(dir);
  }
  return found;
}

// The value of line `name` of /proc/PID/status, or "" once the process has gone.
std::string statusOf(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, name.size() + 1, name + ":") == 0) {
      return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    }
  }
  return "";
}

// The UTC times of the rows are counted with the table of leap seconds: one
// that cannot be read ends the server at its start with the table's line, as
// it ends the subcommands that show them, where every utc was null.
TEST_F(ServeTest, ATableOfLeapSecondsThatCannotBeReadEndsTheStart) {
  const std::string garbage = dir_.path("leap-seconds.list");
  writeBytes(garbage, "x\n");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir_.path("none"), "quarvel: " + dir_.path("none") +
                              ": cannot read the table of leap seconds: No such file or directory"},
      {garbage, "quarvel: " + garbage +
                    ": not a table of leap seconds: line 1: not \"NTP-seconds TAI-UTC\""},
  };
  clitest::CliSetup stopped;  // a server that starts all the same is ended
  stopped.signalAfterMicroseconds = 5000000;
  for (const auto& [table, line] : cases) {
    setenv("QUARVEL_LEAP_SECONDS", table.c_str(), 1);
    const clitest::CliResult result = clitest::runCli({"serve", run_}, stopped);
    unsetenv("QUARVEL_LEAP_SECONDS");
    EXPECT_EQ(result.status, 1) << table;
    EXPECT_EQ(result.out, "") << table;
    EXPECT_EQ(result.err, line + "\n") << table;
  }
  // With the table, the times are there.
  auto server = serveKnownRun();
  const json view = bodyOf(server->get("/api/runs/1/events/0?traces=0"));
  EXPECT_EQ(view["event"]["utc"], "2021-03-17T07:06:22.000000500Z");
  EXPECT_TRUE(view["stations"][0]["utc"].is_string()) << view["stations"][0];
}

// The extraction behind a download runs in a child with no signal blocked,
// and a stop of the server ends it, its output removed: the child inherited
// the server's blocked stop signals, and a stop waited for it. The child is
// caught and held stopped, so that it is still running when the server stops.
TEST_F(ServeTest, AStopEndsARunningExtraction) {
  const std::string big = dir_.path("big");
  ASSERT_EQ(clitest::runCli({"synth", "-o", big, "--events", "2000"}).status, 0);
  const std::string temporary = dir_.path("tmp");
  ASSERT_EQ(mkdir(temporary.c_str(), 0755), 0);
  setenv("TMPDIR", temporary.c_str(), 1);
  ServeProcess server({big});
  unsetenv("TMPDIR");
  ASSERT_TRUE(server.started());
  waitFor([&] { return bodyOf(server.get("/api/runs/1")); },
          [](const json& run) { return run.value("indexing", true) == false; });
  pid_t held = -1;
  std::vector<std::thread> clients;
  for (int attempt = 0; attempt < 20 && held < 0; ++attempt) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    clients.emplace_back([&server, answered] {
      server.get("/api/runs/1/extract?events=0-1999");
      *answered = true;
    });
    while (!*answered && held < 0) {
      for (pid_t child : childrenOf(server.pid())) {
        std::ifstream in("/proc/" + std::to_string(child) + "/cmdline");
        const std::string words((std::istreambuf_iterator<char>(in)), {});
        if (words.find(std::string("extract\0", 8)) == std::string::npos) continue;
        kill(child, SIGSTOP);
        held = child;
        break;
      }
    }
    if (held < 0) {
      clients.back().join();
      clients.pop_back();
    }
  }
  if (held < 0) {
    for (std::thread& client : clients) client.join();
    FAIL() << "no extraction was caught running";
  }
  EXPECT_EQ(statusOf(held, "SigBlk"), "0000000000000000");
  // Whatever happens, the child goes on after a while, and the stop ends.
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::seconds(6));
    kill(held, SIGCONT);
  });
  const auto start = std::chrono::steady_clock::now();
  int status = -1;
  std::string rest;
  server.stop(status, rest);
  const auto waited = std::chrono::steady_clock::now() - start;
  // A hang check, far below the release.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 4000);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rest, "stopped\n");
  release.join();
  for (std::thread& client : clients) client.join();
  // Nothing of the extraction is left in the temporary directory.
  std::vector<std::string> left;
  if (DIR* dir = opendir(temporary.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') left.push_back(entry->d_name);
    }
    closedir(dir);
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

// The Host headers taken: the served address, 127.0.0.1 and localhost at
// the port, and on port 80, where browsers name no port, the same alone.
TEST(ServeHostCheck, HostHeadersTakenAndRefused) {
  struct Case {
    std::string host;
    int port;
    std::string header;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", 8080, "127.0.0.1:8080", true},
      {"127.0.0.1", 8080, "localhost:8080", true},
      {"127.0.0.1", 8080, "127.0.0.1", false},
      {"127.0.0.1", 8080, "localhost", false},
      {"127.0.0.1", 8080, "127.0.0.1:80", false},
      {"127.0.0.1", 8080, "evil.example:8080", false},
      {"127.0.0.1", 8080, "", false},
      {"127.0.0.1", 80, "127.0.0.1", true},
      {"127.0.0.1", 80, "localhost", true},
      {"127.0.0.1", 80, "127.0.0.1:80", true},
      {"127.0.0.1", 80, "localhost:80", true},
      {"127.0.0.1", 80, "evil.example", false},
      {"127.0.0.1", 80, "evil.example:80", false},
      {"127.0.0.1", 80, "127.0.0.1:8080", false},
      {"127.0.0.1", 80, "", false},
      {"browser.lab", 80, "browser.lab", true},
      {"browser.lab", 81, "browser.lab", false},
      {"::1", 80, "[::1]", true},
      {"::1", 80, "[::1]:80", true},
      {"::1", 80, "::1", false},
      {"::1", 8080, "[::1]", false},
      {"::1", 8080, "[::1]:8080", true},
      {"127.0.0.1", 443, "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> allowed = quarvel_serve::allowedHosts(c.host, c.port);
    EXPECT_EQ(std::find(allowed.begin(), allowed.end(), c.header) != allowed.end(), c.taken)
        << c.host << " " << c.port << " " << c.header;
  }
}

TEST_F(ServeTest, BadCommandLinesFailWithOneLine) {
  const clitest::CliResult missing = clitest::runCli({"serve", dir_.path("none")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "quarvel: " + dir_.path("none") + ": No such file or directory\n");
  // A file named that holds a whole file header but is no run file.
  const std::string notes = dir_.path("notes.txt");
  writeBytes(notes, "not a run file at all, but long enough to have a header");
  clitest::CliSetup stopped;  // a server that starts all the same is ended
  stopped.signalAfterMicroseconds = 5000000;
  const clitest::CliResult notRun = clitest::runCli({"serve", run_, notes}, stopped);
  EXPECT_EQ(notRun.status, 1);
  EXPECT_EQ(notRun.err, "quarvel: " + notes +
                            ": not a run file: its file header gives a length of 544501614, run "
                            "files have 36\n");
  EXPECT_EQ(notRun.out, "");
  // One still shorter than its header may be a run file being begun: it is served.
  const std::string begun = dir_.path("begun");
  writeBytes(begun, bytesOf(run_).substr(0, 12));
  EXPECT_TRUE(ServeProcess({begun}).started());
  ServeProcess first({run_});
  ASSERT_TRUE(first.started());
  const std::string port = std::to_string(first.port());
  // An address that cannot be listened on says why.
  const std::vector<std::pair<std::vector<std::string>, std::string>> unlistenable = {
      {{"--port", port}, "cannot listen on 127.0.0.1 port " + port + ": Address already in use"},
      // A documentation address, never one of this machine's.
      {{"--host", "192.0.2.1"}, "cannot listen on 192.0.2.1: Cannot assign requested address"},
  };
  for (const auto& [options, error] : unlistenable) {
    std::vector<std::string> args = {"serve", run_};
    args.insert(args.end(), options.begin(), options.end());
    const clitest::CliResult result = clitest::runCli(args);
    EXPECT_EQ(result.status, 1) << error;
    EXPECT_EQ(result.err, "quarvel: serve: " + error + "\n");
  }
}

TEST_F(ServeTest, RunSummary) {
  auto server = serveKnownRun();
  const HttpAnswer answer = server->get("/api/runs");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.headers.at("content-type"), "application/json; charset=utf-8");
  const json runs = bodyOf(answer)["runs"];
  ASSERT_EQ(runs.size(), 1u);
  const json run = runs[0];
  EXPECT_EQ(run["id"], "1");
  EXPECT_EQ(run["name"], "kv000042.f0003");
  EXPECT_EQ(run["events"], 3);
  EXPECT_EQ(run["header"]["run_id"], 42);
  EXPECT_EQ(run["header"]["file_id"], 3);
  EXPECT_EQ(run["first_time"], json({{"gps_seconds", 1300000000},
                                     {"gps_nanoseconds", 500},
                                     {"gps_time_ns", 1300000000000000500}}));
  EXPECT_EQ(run["last_time"], json({{"gps_seconds", 1300000005},
                                    {"gps_nanoseconds", 0},
                                    {"gps_time_ns", 1300000005000000000}}));
  EXPECT_EQ(run["untimed_events"], 0);
  EXPECT_EQ(run["stations"], json({3, 7, 12, 30}));
  EXPECT_EQ(run["hardware_events"]["german"], 2);
  EXPECT_EQ(run["hardware_events"]["dutch"], 1);
  EXPECT_EQ(run["hardware_events"]["french"], 1);
  EXPECT_EQ(run["hardware_events"]["dummy"], 1);
  EXPECT_EQ(run["damage"], json::array());
  EXPECT_TRUE(run["tail"].is_null());
  EXPECT_TRUE(run["error"].is_null());
  EXPECT_EQ(run["progress"], 1.0);
  EXPECT_EQ(run["size_bytes"], bytesOf(run_).size());
  EXPECT_EQ(bodyOf(server->get("/api/runs/1")), run);
}

TEST_F(ServeTest, EventTablePagesSortsAndFilters) {
  auto server = serveKnownRun();
  struct Case {
    std::string query;
    std::vector<int> eventIds;  // of the rows, in order
    size_t total;
  };
  const std::vector<Case> cases = {
      {"", {101, 102, 103}, 3},
      {"?limit=2", {101, 102}, 3},
      {"?offset=2&limit=2", {103}, 3},
      {"?offset=5", {}, 3},
      {"?order=desc", {103, 102, 101}, 3},
      {"?sort=gps_time_ns&order=desc&limit=1", {103}, 3},
      // Descending is ascending reversed, ties included.
      {"?sort=ls_count&order=desc", {102, 101, 103}, 3},
      {"?sort=ls_count", {103, 101, 102}, 3},
      {"?sort=event_id&order=desc&offset=1", {102, 101}, 3},
      {"?station=7", {101}, 1},
      {"?station=3", {101, 103}, 2},
      {"?station=99", {}, 0},
      {"?hardware=french", {102}, 1},
      {"?hardware=dummy", {102}, 1},
      {"?hardware=ospa", {102}, 1},  // the old spelling, on input
      {"?hardware=unknown", {}, 0},
      {"?trigger=external_t3", {102}, 1},
      {"?trigger=external-t3", {102}, 1},
      {"?trigger=random", {103}, 1},
      {"?from=1300000001&to=1300000005", {102, 103}, 2},
      {"?from=1300000000.0000005&to=1300000000.0000005", {101}, 1},
      {"?station=3&trigger=self", {101}, 1},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = server->get("/api/runs/1/events" + c.query);
    ASSERT_EQ(answer.status, 200) << c.query << ": " << answer.body;
    const json page = bodyOf(answer);
    std::vector<int> ids;
    for (const json& row : page["rows"]) ids.push_back(row["event_id"]);
    EXPECT_EQ(ids, c.eventIds) << c.query;
    EXPECT_EQ(page["total"], c.total) << c.query;
    EXPECT_EQ(page["indexed"], 3) << c.query;
  }
  const json first = bodyOf(server->get("/api/runs/1/events?limit=1"))["rows"][0];
  EXPECT_EQ(first["event_index"], 0);
  EXPECT_EQ(first["running_event_id"], 1);
  EXPECT_EQ(first["gps_seconds"], 1300000000);
  EXPECT_EQ(first["gps_nanoseconds"], 500);
  EXPECT_EQ(first["gps_time_ns"], 1300000000000000500);
  EXPECT_EQ(first["ls_count"], 2);
  EXPECT_EQ(first["stations"], json({3, 7}));
  EXPECT_EQ(first["hardware"], json({"dutch", "german"}));
  EXPECT_EQ(first["triggers"], json({"self"}));
  EXPECT_EQ(first["offset"], 40);
}

TEST_F(ServeTest, EventViewWithStationsAndTraces) {
  auto server = serveKnownRun();
  const json view = bodyOf(server->get("/api/runs/1/events/0"));
  // The event and its stations are rows of the schema's tables.
  EXPECT_EQ(view["event"]["event_id"], 101);
  EXPECT_EQ(view["event"]["event_index"], 0);
  EXPECT_EQ(view["event"]["running_event_id"], 1);
  EXPECT_EQ(view["event"]["gps_time_ns"], 1300000000000000500);
  EXPECT_EQ(view["event"]["is_self_triggered"], true);
  EXPECT_EQ(view["event"]["file"], run_);
  EXPECT_TRUE(view["previous"].is_null());
  EXPECT_EQ(view["next"], 1);
  ASSERT_EQ(view["stations"].size(), 2u);
  const json german = view["stations"][0];
  EXPECT_EQ(german["lsid"], 3);
  EXPECT_EQ(german["hardware"], "german");
  EXPECT_EQ(german["channels"], json({1, 2}));
  EXPECT_EQ(german["sampling_freq"], 80);
  EXPECT_EQ(german["station_index"], 0);
  EXPECT_EQ(german["hardware_version"], 2);
  EXPECT_EQ(german["signal_threshold_1"], 300);
  EXPECT_EQ(german["signal_threshold_2"], 310);
  EXPECT_TRUE(german["signal_threshold_3"].is_null());
  EXPECT_EQ(german["channel_count"], 2);
  EXPECT_EQ(german["traces"], json({clitest::germanChannel1(), clitest::germanChannel2()}));
  EXPECT_TRUE(german["trace_error"].is_null());
  const json dutch = view["stations"][1];
  EXPECT_EQ(dutch["traces"], json({{100, 200, 300, 4000}}));
  EXPECT_EQ(dutch["noise_threshold_1"], 40);
  EXPECT_EQ(dutch["event_index"], 0);

  const json last = bodyOf(server->get("/api/runs/1/events/2?traces=0"));
  EXPECT_EQ(last["previous"], 1);
  EXPECT_TRUE(last["next"].is_null());
  EXPECT_FALSE(last["stations"][0].contains("traces"));
  // The dummy station has no traces, and says so without an error.
  const json second = bodyOf(server->get("/api/runs/1/events/1"));
  EXPECT_EQ(second["stations"][1]["lsid"], 30);
  EXPECT_EQ(second["stations"][1]["traces"], json::array());
  EXPECT_EQ(second["stations"][0]["traces"], json({clitest::frenchChannel2()}));
}

TEST_F(ServeTest, TraceDownloadsAreWhatTheTraceSubcommandWrites) {
  auto server = serveKnownRun();
  for (const std::string format : {"npy", "csv"}) {
    const HttpAnswer answer = server->get("/api/runs/1/events/0/stations/3/trace." + format);
    ASSERT_EQ(answer.status, 200) << format;
    EXPECT_EQ(answer.headers.at("content-disposition"),
              "attachment; filename=\"run1_event0_station3." + format + "\"");
    const clitest::CliResult cli = clitest::runCli(
        {"trace", run_, "--event", "101", "--station", "3", "--format", format, "-o", "-"});
    ASSERT_EQ(cli.status, 0);
    EXPECT_EQ(answer.body, cli.out) << format;
  }
}

// A station that sent two blocks in one event: each block is reached by its
// position and downloads as `quarvel trace --block` writes it; the address
// by station identifier gives the first, as it always has.
TEST_F(ServeTest, BlocksOfOneStationDownloadByTheirPositions) {
  const std::vector<quarvel::writer::EventSpec> events = clitest::twinBlockEvents();
  clitest::writeRun(run_, events);
  auto server = serveKnownRun();
  const json view = bodyOf(server->get("/api/runs/1/events/0"));
  ASSERT_EQ(view["stations"].size(), 3u);
  EXPECT_EQ(view["stations"][2]["lsid"], 3);
  EXPECT_EQ(view["stations"][2]["station_index"], 2);
  std::map<std::string, std::string> downloads;
  for (const size_t position : {0, 2}) {
    for (const std::string format : {"npy", "csv"}) {
      const std::string block = std::to_string(position);
      const HttpAnswer answer =
          server->get("/api/runs/1/events/0/blocks/" + block + "/trace." + format);
      ASSERT_EQ(answer.status, 200) << block << format << ": " << answer.body;
      EXPECT_EQ(answer.headers.at("content-disposition"),
                "attachment; filename=\"run1_event0_station3_block" + block + "." + format + "\"");
      const clitest::CliResult cli = clitest::runCli(
          {"trace", run_, "--event", "101", "--block", block, "--format", format, "-o", "-"});
      ASSERT_EQ(cli.status, 0) << cli.err;
      EXPECT_EQ(answer.body, cli.out) << block << format;
      downloads[block + format] = answer.body;
    }
  }
  EXPECT_NE(downloads["0npy"], downloads["2npy"]);
  EXPECT_EQ(server->get("/api/runs/1/events/0/stations/3/trace.npy").body, downloads["0npy"]);
}

TEST_F(ServeTest, SelectedEventsDownloadAsTheRunFileExtractWrites) {
  auto server = serveKnownRun();
  const HttpAnswer answer = server->get("/api/runs/1/extract?events=0,2");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.headers.at("content-disposition"), "attachment; filename=\"run1_selection.kv\"");
  const std::string made = dir_.path("made");
  ASSERT_EQ(clitest::runCli({"extract", run_, "-o", made, "--events", "101,103"}).status, 0);
  EXPECT_EQ(answer.body, bytesOf(made));
  EXPECT_EQ(answer.body.size(), 40u + clitest::encodedLength(clitest::knownEvents()[0]) +
                                    clitest::encodedLength(clitest::knownEvents()[2]));
}

// The bytes of the events at `positions` of the run, as the rows of its
// event table place them, after the header of an extracted file.
std::string extractedBytes(const std::string& path, const json& rows,
                           const std::vector<size_t>& positions) {
  const std::string input = bytesOf(path);
  std::string bytes = clitest::extractionHeader();
  for (size_t position : positions) {
    bytes += input.substr(rows[position]["offset"].get<size_t>(),
                          rows[position]["length"].get<size_t>());
  }
  return bytes;
}

// Two events of one identifier: the one at the position chosen comes out,
// and only that one.
TEST_F(ServeTest, SelectedEventsAreTheOnesAtTheirPositions) {
  std::vector<quarvel::writer::EventSpec> events = clitest::knownEvents();
  events[2].eventId = events[0].eventId;
  clitest::writeRun(run_, events);
  auto server = serveKnownRun();
  const json rows = bodyOf(server->get("/api/runs/1/events"))["rows"];
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[2]["event_id"], 101);
  const std::vector<std::pair<std::string, std::vector<size_t>>> cases = {
      {"2", {2}}, {"0", {0}}, {"0,2", {0, 2}}, {"1-2", {1, 2}}, {"2,0", {0, 2}}};
  for (const auto& [list, positions] : cases) {
    const HttpAnswer answer = server->get("/api/runs/1/extract?events=" + list);
    ASSERT_EQ(answer.status, 200) << list << ": " << answer.body;
    EXPECT_EQ(answer.body, extractedBytes(run_, rows, positions)) << list;
  }
  // Read back by the tool: one event, the later one of identifier 101.
  const std::string made = dir_.path("made");
  writeBytes(made, server->get("/api/runs/1/extract?events=2").body);
  const clitest::CliResult read = clitest::runCli({"events", made, "--format", "json"});
  ASSERT_EQ(read.status, 0) << read.err;
  const std::vector<std::string> lines = clitest::lines(read.out);
  ASSERT_EQ(lines.size(), 1u) << read.out;
  EXPECT_EQ(json::parse(lines[0])["event_id"], 101);
  EXPECT_EQ(json::parse(lines[0])["gps_seconds"], 1300000005);
}

// In damaged runs too, the events extracted are the ones the index numbers:
// every position counts the same event for the index and for the extraction.
TEST_F(ServeTest, SelectedEventsOfDamagedRunsAreTheOnesAtTheirPositions) {
  const std::string runs = dir_.path("damaged");
  ASSERT_EQ(mkdir(runs.c_str(), 0755), 0);
  // A file without its header is no run file to serve.
  std::vector<clitest::DamagedRun> corpus;
  for (const clitest::DamagedRun& run : clitest::damagedRuns()) {
    if (!run.headerIntact) continue;
    builder::writeBytes(runs + "/case" + std::to_string(corpus.size()) + ".run", run.bytes);
    corpus.push_back(run);
  }
  ServeProcess server({runs});
  ASSERT_TRUE(server.started());
  const json listed = waitFor([&] { return bodyOf(server.get("/api/runs")); },
                              [&](const json& body) {
                                if (body["runs"].size() != corpus.size()) return false;
                                for (const json& run : body["runs"]) {
                                  if (run["indexing"] != false) return false;
                                }
                                return true;
                              });
  ASSERT_EQ(listed["runs"].size(), corpus.size());
  for (const json& run : listed["runs"]) {
    const std::string name = run["name"];
    const std::string id = run["id"];
    const clitest::DamagedRun& damaged = corpus[std::stoul(name.substr(4))];
    SCOPED_TRACE(damaged.name);
    const json rows = bodyOf(server.get("/api/runs/" + id + "/events?limit=500"))["rows"];
    ASSERT_GT(rows.size(), 1u);
    const size_t last = rows.size() - 1;
    std::vector<size_t> all(rows.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    const std::string target = "/api/runs/" + id + "/extract?events=";
    const HttpAnswer whole = server.get(target + "0-" + std::to_string(last));
    ASSERT_EQ(whole.status, 200) << whole.body;
    EXPECT_EQ(whole.body, extractedBytes(run["path"], rows, all));
    const HttpAnswer one = server.get(target + std::to_string(last));
    ASSERT_EQ(one.status, 200) << one.body;
    EXPECT_EQ(one.body, extractedBytes(run["path"], rows, {last}));
  }
}

TEST_F(ServeTest, RunPlots) {
  auto server = serveKnownRun();
  const json plots = bodyOf(server->get("/api/runs/1/plots?bins=5"));
  EXPECT_EQ(plots["bins"], 5);
  // Events at 0, 1.9999995 and 4.9999995 s: 4999999501 ns with the last one, in 5 bins.
  EXPECT_EQ(plots["events"], json({1, 1, 0, 0, 1}));
  EXPECT_DOUBLE_EQ(plots["bin_seconds"].get<double>(), 4999999501.0 / 5 / 1e9);
  EXPECT_EQ(plots["trigger_events"]["random"], json({0, 0, 0, 0, 1}));
  EXPECT_EQ(plots["trigger_events"]["self"], json({1, 0, 0, 0, 0}));
  EXPECT_EQ(plots["station_events"], json({{{"lsid", 3}, {"events", 2}},
                                           {{"lsid", 7}, {"events", 1}},
                                           {{"lsid", 12}, {"events", 1}},
                                           {{"lsid", 30}, {"events", 1}}}));
  EXPECT_EQ(plots["bin_start_gps_seconds"].size(), 5u);
}

TEST_F(ServeTest, PageAndItsFiles) {
  auto server = serveKnownRun();
  struct Case {
    std::string target;
    std::string contentType;
    std::string contains;
  };
  const std::vector<Case> cases = {
      {"/", "text/html; charset=utf-8", "<title>quarvel serve</title>"},
      {"/runs/1", "text/html; charset=utf-8", "<title>quarvel serve</title>"},
      {"/runs/1/events/2/stations/3", "text/html; charset=utf-8", "/static/app.js"},
      {"/runs/1/events/0/blocks/1", "text/html; charset=utf-8", "/static/app.js"},
      {"/static/app.js", "text/javascript; charset=utf-8", "quarvelPlots"},
      {"/static/style.css", "text/css; charset=utf-8", ".trace"},
      {"/static/uPlot.iife.min.js", "text/javascript; charset=utf-8", "uPlot"},
      {"/static/uPlot.min.css", "text/css; charset=utf-8", ".uplot"},
  };
  for (const Case& c : cases) {
    HttpAnswer answer = server->get(c.target);
    EXPECT_EQ(answer.status, 200) << c.target;
    EXPECT_EQ(answer.headers["content-type"], c.contentType) << c.target;
    EXPECT_NE(answer.body.find(c.contains), std::string::npos) << c.target;
  }
}

TEST_F(ServeTest, TokenIsRequiredAndGivenThreeWays) {
  auto server = serveKnownRun();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server->port());
  const std::string token = server->token();
  // Named by the port, as browsers keep one cookie of a name for every port.
  const std::string cookie = "quarvel_token_" + std::to_string(server->port());
  const HttpAnswer none = server->get("/api/runs", false);
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(errorOf(none),
            "an access token is required: open the address quarvel serve printed, with its "
            "?token=");
  for (const std::string& wrong : std::vector<std::string>{
           "/api/runs?token=0", "/api/runs?token=" + std::string(32, 'a'), "/?token="}) {
    const HttpAnswer answer = server->get(wrong, false);
    EXPECT_EQ(answer.status, 401) << wrong;
  }
  EXPECT_EQ(errorOf(server->get("/api/runs?token=0", false)), "wrong access token");
  EXPECT_EQ(
      server->raw("GET /static/app.js HTTP/1.1\r\n" + host + "\r\nCookie: a=b; " + cookie + "=x")
          .status,
      401);

  // In the address: the answer sets the cookie the page's own requests carry.
  HttpAnswer byQuery = server->get("/?token=" + token, false);
  EXPECT_EQ(byQuery.status, 200);
  EXPECT_EQ(byQuery.headers["set-cookie"],
            cookie + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(
      server->raw("GET /api/runs HTTP/1.1\r\n" + host + "\r\nCookie: a=b; " + cookie + "=" + token)
          .status,
      200);
  // Beside another server's cookie, which a browser sends along.
  const std::string other = "quarvel_token_" + std::to_string(server->port() + 1) + "=" +
                            std::string(32, 'b') + "; quarvel_token_" +
                            std::to_string(server->port()) + "0=" + std::string(32, 'c');
  EXPECT_EQ(server
                ->raw("GET /api/runs HTTP/1.1\r\n" + host + "\r\nCookie: " + other + "; " + cookie +
                      "=" + token)
                .status,
            200);
  EXPECT_EQ(server->raw("GET /api/runs HTTP/1.1\r\n" + host + "\r\nCookie: " + other).status, 401);
  EXPECT_EQ(server->get("/api/runs", true).status, 200);  // Authorization: token ...
}

TEST_F(ServeTest, NoTokenWhenSwitchedOff) {
  auto server = serveKnownRun({"--no-token"});
  EXPECT_EQ(server->url(), "http://127.0.0.1:" + std::to_string(server->port()) + "/");
  EXPECT_EQ(server->get("/api/runs", false).status, 200);
}

TEST_F(ServeTest, RefusedRequests) {
  auto server = serveKnownRun();
  const std::string port = std::to_string(server->port());
  const std::string auth = "\r\nAuthorization: token " + server->token();
  const std::string pathRule =
      "refused: the request path may not hold '..', '//', backslashes or encoded dots and "
      "separators";
  struct Case {
    std::string head;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"GET /api/runs HTTP/1.1\r\nHost: evil.example:" + port + auth, 403,
       "refused: the Host header names another address than the one served"},
      {"GET /api/runs HTTP/1.1\r\nHost: 127.0.0.1:1" + auth, 403,
       "refused: the Host header names another address than the one served"},
      {"GET /api/runs HTTP/1.1" + auth, 403,
       "refused: the Host header names another address than the one served"},
      {"GET /static/../../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1:" + port + auth, 400, pathRule},
      {"GET /static/%2e%2e/%2E%2E/etc/passwd HTTP/1.1\r\nHost: 127.0.0.1:" + port + auth, 400,
       pathRule},
      {"GET /static/..%2fapp.js HTTP/1.1\r\nHost: 127.0.0.1:" + port + auth, 400, pathRule},
      {"GET /static/%252e%252e/x HTTP/1.1\r\nHost: 127.0.0.1:" + port + auth, 400, pathRule},
      {"GET //etc/passwd HTTP/1.1\r\nHost: 127.0.0.1:" + port + auth, 400, pathRule},
      {"GET /static\\..\\app.js HTTP/1.1\r\nHost: 127.0.0.1:" + port + auth, 400, pathRule},
      {"GET /etc/passwd HTTP/1.1\r\nHost: 127.0.0.1:" + port + auth, 404,
       "no such page or resource: /etc/passwd"},
      {"GET " + run_ + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + auth, 404,
       "no such page or resource: " + run_},
      {"GET /static/kv000042.f0003 HTTP/1.1\r\nHost: 127.0.0.1:" + port + auth, 404,
       "no such page or resource: /static/kv000042.f0003"},
      {"POST /api/runs HTTP/1.1\r\nHost: 127.0.0.1:" + port + auth + "\r\nContent-Length: 0", 405,
       "refused: the server is read-only and answers GET requests only"},
      {"DELETE /api/runs/1 HTTP/1.1\r\nHost: 127.0.0.1:" + port + auth, 405,
       "refused: the server is read-only and answers GET requests only"},
      {"GET /api/runs?" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + auth,
       414, "the request line is too long"},
      {"GET /api/runs HTTP/1.1\r\nHost: 127.0.0.1:" + port + auth + "\r\nRange: bytes=5-1", 416,
       "the Range header cannot be read (and ranges are not served)"},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = server->raw(c.head);
    EXPECT_EQ(answer.status, c.status) << c.head.substr(0, 60);
    EXPECT_EQ(errorOf(answer), c.error) << c.head.substr(0, 60);
  }
}

TEST_F(ServeTest, BadParametersAreRefusedWithTheirReason) {
  auto server = serveKnownRun();
  struct Case {
    std::string target;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"/api/runs?x=1", 400, "unknown parameter 'x'"},
      {"/api/runs/1/events?limit=0", 400,
       "bad value '0' for 'limit': expected a whole number from 1 to 500"},
      {"/api/runs/1/events?limit=501", 400,
       "bad value '501' for 'limit': expected a whole number from 1 to 500"},
      {"/api/runs/1/events?offset=-1", 400,
       "bad value '-1' for 'offset': expected a whole number from 0 to 999999999"},
      {"/api/runs/1/events?offset=1e3", 400,
       "bad value '1e3' for 'offset': expected a whole number from 0 to 999999999"},
      {"/api/runs/1/events?limit=1&limit=2", 400, "parameter 'limit' given twice"},
      {"/api/runs/1/events?sort=size", 400,
       "bad value 'size' for 'sort': expected one of event_index, event_id, gps_time_ns, "
       "ls_count"},
      {"/api/runs/1/events?order=up", 400, "bad value 'up' for 'order': expected one of asc, desc"},
      {"/api/runs/1/events?from=yesterday", 400,
       "bad value 'yesterday' for 'from': expected a GPS time in seconds, such as 1300000000.25"},
      {"/api/runs/1/events?from=1300000005&to=1300000000", 400, "'from' is later than 'to'"},
      {"/api/runs/1/events?station=256", 400,
       "bad value '256' for 'station': expected a whole number from 0 to 255"},
      {"/api/runs/1/events?hardware=swiss", 400,
       "bad value 'swiss' for 'hardware': expected one of dummy, dutch, french, german, "
       "unknown"},
      {"/api/runs/1/events?trigger=any", 400,
       "bad value 'any' for 'trigger': expected one of self, external_el, calib, random, "
       "external_t3"},
      {"/api/runs/1/events/0?traces=yes", 400,
       "bad value 'yes' for 'traces': expected one of 0, 1"},
      {"/api/runs/1/plots?bins=0", 400,
       "bad value '0' for 'bins': expected a whole number from 1 to 2000"},
      {"/api/runs/1/extract", 400, "parameter 'events' is required"},
      {"/api/runs/1/extract?events=0-20000", 400, "too many numbers in 'events': at most 10000"},
      {"/api/runs/1/extract?events=a", 400, "bad value 'a' for 'events': 'a' is not a number"},
      {"/api/runs/1/extract?events=1,7", 404, "run 1 has no event 7 (events indexed: 3)"},
      {"/api/runs/2", 404, "no run 2 is served"},
      {"/api/runs/2/events", 404, "no run 2 is served"},
      {"/api/runs/1/events/3", 404, "run 1 has no event 3 (events indexed: 3)"},
      {"/api/runs/1/events/99999999999", 404, "run 1 has no event 99999999999 (events indexed: 3)"},
      {"/api/runs/1/events/0/stations/12/trace.csv", 404, "event 0 of run 1 has no station 12"},
      {"/api/runs/1/events/1/stations/30/trace.npy", 404,
       "station 30 of event 1 carries no traces"},
      {"/api/runs/1/events/0/blocks/2/trace.npy", 404,
       "event 0 of run 1 has no block 2 (blocks: 2)"},
      {"/api/runs/1/events/1/blocks/1/trace.csv", 404,
       "block 1 (station 30) of event 1 carries no traces"},
      {"/api/runs/1/events/3/blocks/0/trace.csv", 404, "run 1 has no event 3 (events indexed: 3)"},
      {"/api/runs/1/events/0/blocks/1000/trace.npy", 404,
       "no such page or resource: /api/runs/1/events/0/blocks/1000/trace.npy"},
      {"/api/runs/1/events/0/stations/3/trace.txt", 404,
       "no such page or resource: /api/runs/1/events/0/stations/3/trace.txt"},
      {"/api/runs/abc", 404, "no such page or resource: /api/runs/abc"},
  };
  for (const Case& c : cases) {
    const HttpAnswer answer = server->get(c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(errorOf(answer), c.error) << c.target;
  }
}

TEST_F(ServeTest, ARunBeingWrittenIsFollowed) {
  const std::vector<quarvel::writer::EventSpec> events = clitest::knownEvents();
  const std::string whole = dir_.path("whole");
  clitest::writeRun(whole, events);
  const std::string bytes = bytesOf(whole);
  const size_t firstEnd = 40 + clitest::encodedLength(events[0]);
  const std::string live = dir_.path("live");
  writeBytes(live, bytes.substr(0, 40));  // the header alone: no event yet

  ServeProcess server({live});
  ASSERT_TRUE(server.started());
  auto summary = [&] { return bodyOf(server.get("/api/runs/1")); };
  json run = waitFor(summary, [](const json& r) { return r.value("indexing", true) == false; });
  EXPECT_EQ(run["events"], 0);
  EXPECT_TRUE(run["tail"].is_null());
  // No event has a time yet, so neither have the bins.
  const json plots = bodyOf(server.get("/api/runs/1/plots?bins=2"));
  EXPECT_EQ(plots["events"], json({0, 0}));
  EXPECT_EQ(plots["bin_start_gps_seconds"], json({nullptr, nullptr}));
  EXPECT_TRUE(plots["bin_seconds"].is_null());
  EXPECT_TRUE(plots["first_time"].is_null());

  // The first event, and half of the second: that one is being written.
  appendBytes(live, bytes.substr(40, firstEnd - 40 + 30));
  run = waitFor(summary, [](const json& r) { return !r["tail"].is_null(); });
  EXPECT_EQ(run["events"], 1);
  EXPECT_EQ(run["damage"], json::array());
  EXPECT_EQ(run["tail"], json({{"offset", firstEnd}, {"bytes", 30}, {"state", "being written"}}));
  EXPECT_EQ(bodyOf(server.get("/api/runs/1/events"))["total"], 1);

  appendBytes(live, bytes.substr(firstEnd + 30));
  run = waitFor(summary, [](const json& r) { return r.value("events", 0) == 3; });
  EXPECT_EQ(run["events"], 3);
  EXPECT_TRUE(run["tail"].is_null());
  EXPECT_EQ(bodyOf(server.get("/api/runs/1/events/2"))["event"]["event_id"], 103);
  EXPECT_EQ(bodyOf(server.get("/api/runs/1/plots?bins=1"))["events"], json({3}));
}

// A file cut inside an event that has not grown for long is cut from the
// start, not taken for one being written because the server has just begun.
TEST_F(ServeTest, AnOldCutFileIsCutFromTheStart) {
  const std::vector<quarvel::writer::EventSpec> events = clitest::knownEvents();
  const size_t firstEnd = 40 + clitest::encodedLength(events[0]);
  writeBytes(run_, bytesOf(run_).substr(0, firstEnd + 30));
  struct stat info;
  ASSERT_EQ(stat(run_.c_str(), &info), 0);
  const struct timeval longAgo[2] = {{info.st_atime - 600, 0}, {info.st_mtime - 600, 0}};
  ASSERT_EQ(utimes(run_.c_str(), longAgo), 0);
  auto server = serveKnownRun();
  const json run = bodyOf(server->get("/api/runs/1"));
  EXPECT_EQ(run["events"], 1);
  EXPECT_EQ(run["tail"], json({{"offset", firstEnd}, {"bytes", 30}, {"state", "cut"}}));
}

// A run copied anew over its old file, as rsync and other copying tools
// replace it: the longer copy is followed as a growing file is.
TEST_F(ServeTest, ARunReplacedByALongerCopyIsFollowed) {
  const std::vector<quarvel::writer::EventSpec> events = clitest::knownEvents();
  const std::string bytes = bytesOf(run_);
  writeBytes(run_, bytes.substr(0, 40 + clitest::encodedLength(events[0])));
  ServeProcess server({run_});
  ASSERT_TRUE(server.started());
  auto summary = [&] { return bodyOf(server.get("/api/runs/1")); };
  json run = waitFor(summary, [](const json& r) { return r.value("indexing", true) == false; });
  EXPECT_EQ(run["events"], 1);

  const std::string copy = dir_.path(".copy");
  writeBytes(copy, bytes);
  ASSERT_EQ(rename(copy.c_str(), run_.c_str()), 0);
  run = waitFor(summary, [](const json& r) { return r.value("events", 0) == 3; });
  EXPECT_EQ(run["events"], 3);
  EXPECT_EQ(run["indexed_bytes"], bytes.size());
  EXPECT_EQ(run["progress"], 1.0);
  EXPECT_TRUE(run["error"].is_null());
  EXPECT_EQ(bodyOf(server.get("/api/runs/1/events/2"))["event"]["event_id"], 103);
}

TEST_F(ServeTest, DamageIsShownAndTheEventsAroundItServed) {
  const std::vector<quarvel::writer::EventSpec> events = clitest::knownEvents();
  std::string bytes = bytesOf(run_);
  const size_t secondBegin = 40 + clitest::encodedLength(events[0]);
  const size_t thirdBegin = secondBegin + clitest::encodedLength(events[1]);
  bytes.replace(secondBegin, 44, std::string(44, '\xFF'));
  writeBytes(run_, bytes);
  auto server = serveKnownRun();
  const json run = bodyOf(server->get("/api/runs/1"));
  EXPECT_EQ(run["events"], 2);
  EXPECT_EQ(run["damage"], json({{{"begin", secondBegin},
                                  {"end", thirdBegin},
                                  {"reason", "ls_count -1 is outside 0 to 200"}}}));
  EXPECT_TRUE(run["tail"].is_null());
  // The walk goes on past the damage.
  EXPECT_EQ(bodyOf(server->get("/api/runs/1/events/0"))["event"]["event_id"], 101);
  EXPECT_EQ(bodyOf(server->get("/api/runs/1/events/1"))["event"]["event_id"], 103);
  std::vector<int> ids;
  const json page = bodyOf(server->get("/api/runs/1/events"));
  for (const json& row : page["rows"]) ids.push_back(row["event_id"]);
  EXPECT_EQ(ids, (std::vector<int>{101, 103}));
  EXPECT_EQ(server->get("/api/runs/1/events/2").status, 404);
}

// An event the consistency check flags is served like any other: its
// station of unknown hardware has no thresholds and no traces.
TEST_F(ServeTest, AnEventOfUnknownHardwareIsServed) {
  const std::vector<quarvel::writer::EventSpec> events = clitest::knownEvents();
  std::string bytes = bytesOf(run_);
  const size_t typeAt = 40 + clitest::encodedLength(events[0]) + 44 + 5;
  bytes[typeAt] = static_cast<char>((bytes[typeAt] & ~0x07) | 5);
  writeBytes(run_, bytes);
  auto server = serveKnownRun();
  const json run = bodyOf(server->get("/api/runs/1"));
  EXPECT_EQ(run["events"], 3);
  EXPECT_EQ(run["damage"], json::array());
  const json second = bodyOf(server->get("/api/runs/1/events/1"));
  EXPECT_EQ(second["event"]["event_id"], 102);
  const json station = second["stations"][0];
  EXPECT_EQ(station["hardware"], "unknown");
  EXPECT_EQ(station["hardware_type"], 5);
  EXPECT_TRUE(station["signal_threshold_1"].is_null()) << station;
  EXPECT_EQ(bodyOf(server->get("/api/runs/1/events/2"))["event"]["event_id"], 103);
  // The summary counts it as unknown, and the table is filtered by that name,
  // as the page offers it.
  EXPECT_EQ(run["hardware_events"]["unknown"], 1);
  const HttpAnswer filtered = server->get("/api/runs/1/events?hardware=unknown");
  ASSERT_EQ(filtered.status, 200) << filtered.body;
  const json page = bodyOf(filtered);
  EXPECT_EQ(page["total"], 1);
  EXPECT_EQ(page["rows"][0]["event_id"], 102);
  EXPECT_EQ(bodyOf(server->get("/api/runs/1/events?hardware=french"))["total"], 0);
}

TEST_F(ServeTest, AVanishedOrChangedFileGivesErrorsNotACrash) {
  auto server = serveKnownRun();
  const std::string bytes = bytesOf(run_);
  ASSERT_EQ(unlink(run_.c_str()), 0);
  const HttpAnswer gone = server->get("/api/runs/1/events/1");
  EXPECT_EQ(gone.status, 410);
  EXPECT_EQ(errorOf(gone), "the run file 1 has gone: No such file or directory");
  const json run = waitFor([&] { return bodyOf(server->get("/api/runs/1")); },
                           [](const json& r) { return !r["error"].is_null(); });
  EXPECT_EQ(run["error"], "No such file or directory");
  EXPECT_EQ(server->get("/api/runs/1/events/0/stations/3/trace.npy").status, 410);
  // The selection's download says so too, without the extraction's own prefix.
  const HttpAnswer goneSelection = server->get("/api/runs/1/extract?events=0,2");
  EXPECT_EQ(goneSelection.status, 410);
  EXPECT_EQ(errorOf(goneSelection), "the run file 1 has gone: No such file or directory");

  // Another file in its place: the event is no longer where it was indexed.
  std::string other = bytes;
  other.replace(40 + 8, 4, std::string("\x07\x00\x00\x00", 4));  // event_id of the first event
  writeBytes(run_, other);
  const HttpAnswer changed = server->get("/api/runs/1/events/0");
  EXPECT_EQ(changed.status, 422);
  EXPECT_EQ(errorOf(changed),
            "the file has changed since it was indexed: event 0 is no longer where it was");
  // Nor is another event extracted in its place.
  const HttpAnswer extracted = server->get("/api/runs/1/extract?events=0,2");
  EXPECT_EQ(extracted.status, 422);
  EXPECT_EQ(errorOf(extracted),
            "the file has changed since it was indexed: event 0 is no longer where it was");
  EXPECT_EQ(server->get("/api/runs").status, 200);
}

// An indexed event that can no longer be read says why: the file ends
// before it, or its bytes are damaged now.
TEST_F(ServeTest, AnIndexedEventThatCannotBeReadSaysWhy) {
  auto server = serveKnownRun();
  const std::string bytes = bytesOf(run_);
  const std::vector<quarvel::writer::EventSpec> events = clitest::knownEvents();
  const size_t third = 40 + clitest::encodedLength(events[0]) + clitest::encodedLength(events[1]);
  std::string damaged = bytes;
  damaged.replace(third, 44, std::string(44, '\xFF'));
  const std::string at = std::to_string(third);
  struct Case {
    std::string bytes;
    std::string target;
    std::string error;
  };
  const std::vector<Case> cases = {
      {bytes.substr(0, third), "/api/runs/1/events/2",
       "cannot read the event at byte " + at + ": the file ends before it"},
      {bytes.substr(0, third), "/api/runs/1/events/2/stations/3/trace.csv",
       "cannot read the event at byte " + at + ": the file ends before it"},
      {damaged, "/api/runs/1/events/2",
       "event at byte " + at + " is damaged: ls_count -1 is outside 0 to 200"},
  };
  for (const Case& c : cases) {
    writeBytes(run_, c.bytes);
    const HttpAnswer answer = server->get(c.target);
    EXPECT_EQ(answer.status, 422) << c.target;
    EXPECT_EQ(errorOf(answer), c.error) << c.target;
  }
}

TEST_F(ServeTest, DirectoriesServeTheirRunFilesOnly) {
  const std::string runs = dir_.path("runs");
  const std::string outside = dir_.path("outside");
  ASSERT_EQ(mkdir(runs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((runs + "/sub").c_str(), 0755), 0);
  clitest::writeKnownRun(runs + "/b.run");
  clitest::writeKnownRun(runs + "/sub/a.run");
  clitest::writeKnownRun(outside + "/secret.run");
  writeBytes(runs + "/notes.txt", "not a run file at all, but long enough to have a header");
  ASSERT_EQ(symlink((outside + "/secret.run").c_str(), (runs + "/link-out.run").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (runs + "/dir-out").c_str()), 0);
  ASSERT_EQ(symlink((runs + "/b.run").c_str(), (runs + "/link-in.run").c_str()), 0);

  ServeProcess server({runs});
  ASSERT_TRUE(server.started());
  EXPECT_EQ(server.banner().front(), "serving 2 run files from 1 path; Ctrl-C stops");
  auto names = [&] {
    std::vector<std::string> found;
    const json body = bodyOf(server.get("/api/runs"));
    for (const json& run : body["runs"]) found.push_back(run["name"]);
    return found;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"b.run", "a.run"}));
  // A run file that appears later is found.
  clitest::writeKnownRun(runs + "/c.run");
  const json listed = waitFor([&] { return bodyOf(server.get("/api/runs")); },
                              [](const json& body) { return body["runs"].size() == 3; });
  EXPECT_EQ(listed["runs"].size(), 3u);
  EXPECT_EQ(names(), (std::vector<std::string>{"b.run", "a.run", "c.run"}));
}

// A directory of more run files than the server has threads is listed
// whole at once and indexed completely by a bounded number of threads, the
// files waiting their turn shown as being indexed, none of it yet; a thread
// for each file ran out of the system's threads with a season directory.
TEST_F(ServeTest, ManyRunFilesAreIndexedByFewThreads) {
  const std::string runs = dir_.path("season");
  ASSERT_EQ(mkdir(runs.c_str(), 0755), 0);
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t most = cores + 16;  // the indexing threads and the few of its own
  const size_t files = std::max<size_t>(200, 2 * most);
  for (size_t k = 0; k < files; ++k) clitest::writeKnownRun(runs + "/r" + std::to_string(k));
  // One of them is still being written: its first event alone so far.
  const std::string live = runs + "/r0";
  const std::string bytes = bytesOf(live);
  const size_t firstEnd = 40 + clitest::encodedLength(clitest::knownEvents()[0]);
  writeBytes(live, bytes.substr(0, firstEnd));

  ServeProcess server({runs});
  ASSERT_TRUE(server.started());
  EXPECT_EQ(server.banner().front(),
            "serving " + std::to_string(files) + " run files from 1 path; Ctrl-C stops");
  auto list = [&] { return bodyOf(server.get("/api/runs")); };
  const json first = list();
  ASSERT_EQ(first["runs"].size(), files);
  for (const json& run : first["runs"]) {
    // Waiting or begun, a run not yet indexed shows its size and how much of it is.
    if (run["indexing"] == false) continue;
    EXPECT_GT(run["size_bytes"].get<int64_t>(), 0) << run;
    EXPECT_LE(run["indexed_bytes"].get<int64_t>(), run["size_bytes"].get<int64_t>()) << run;
  }
  auto events = [](const json& body) {
    size_t done = 0;
    for (const json& run : body["runs"]) {
      if (run["indexing"] == false) done += run["events"].get<size_t>();
    }
    return done;
  };
  const json last = waitFor(list, [&](const json& body) { return events(body) == 3 * files - 2; });
  EXPECT_EQ(events(last), 3 * files - 2);
  EXPECT_LE(threadsOf(server.pid()), most);
  // Every run is followed still: the one being written is seen to grow.
  appendBytes(live, bytes.substr(firstEnd));
  const json grown = waitFor(list, [&](const json& body) { return events(body) == 3 * files; });
  EXPECT_EQ(events(grown), 3 * files);
}

// Connections that send no request, or only the start of one, hold a
// thread each while the server waits for them: with many of them open a
// request is still answered at once, not after their waits (5 s for a first
// request, 10 s for a request line begun) have passed.
TEST_F(ServeTest, IdleConnectionsDoNotHoldUpRequests) {
  auto server = serveKnownRun();
  for (const std::string sent : {"", "GET /api/ru"}) {
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(server->connection(sent));
    EXPECT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
    const auto start = std::chrono::steady_clock::now();
    const HttpAnswer answer = server->get("/api/runs/1");
    const auto waited = std::chrono::steady_clock::now() - start;
    // A hang check, far above the time of a request.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 3000) << sent;
    EXPECT_EQ(answer.status, 200) << sent;
    for (int fd : idle) close(fd);
  }
}

// Connections that come faster than the server accepts them wait in the
// queue of its listening socket: none is dropped, which would cost its
// client a second before it tried again.
TEST_F(ServeTest, ABurstOfConnectionsIsTakenAtOnce) {
  auto server = serveKnownRun();
  std::vector<int> opened;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) opened.push_back(server->connection(""));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 900);
  EXPECT_EQ(std::count(opened.begin(), opened.end(), -1), 0);
  for (int fd : opened) close(fd);
}

// Byte ranges are not served: a request with a Range header gets the whole
// answer, as one without, and is told so.
TEST_F(ServeTest, RangeRequestsGetTheWholeAnswer) {
  auto server = serveKnownRun();
  const std::string head = "HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                           "\r\nAuthorization: token " + server->token();
  for (const std::string target :
       {"/api/runs/1", "/api/runs/1/extract?events=0,2",
        "/api/runs/1/events/0/stations/3/trace.npy", "/api/runs/1/events/0/stations/12/trace.npy",
        "/static/app.js"}) {
    const HttpAnswer whole = server->get(target);
    for (const std::string range :
         {"bytes=0-9", "bytes=99999999-", "bytes=0-9,20-29", "bytes=-5"}) {
      HttpAnswer answer = server->raw("GET " + target + " " + head + "\r\nRange: " + range);
      EXPECT_EQ(answer.status, whole.status) << target << " " << range;
      EXPECT_EQ(answer.body, whole.body) << target << " " << range;
      EXPECT_EQ(answer.headers.count("content-range"), 0u) << target << " " << range;
      EXPECT_EQ(answer.headers["content-length"], std::to_string(whole.body.size()))
          << target << " " << range;
      EXPECT_EQ(answer.headers["accept-ranges"], "none") << target << " " << range;
    }
  }
}

// The number of threads stays bounded whatever the number of connections.
TEST_F(ServeTest, ThreadsAreBoundedWhateverTheConnections) {
  auto server = serveKnownRun();
  // Opened from several threads at once, as connections come in from
  // several clients, faster than the server's waits for them end.
  std::vector<int> idle(300, -1);
  std::vector<std::thread> clients;
  for (size_t c = 0; c < 10; ++c) {
    clients.emplace_back([&, c] {
      for (size_t i = c; i < idle.size(); i += 10) idle[i] = server->connection("");
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(std::count(idle.begin(), idle.end(), -1), 0);
  // The connections are taken on as the server accepts them.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t seen = threadsOf(server->pid());
  EXPECT_GT(seen, 100u);
  // And the indexing threads, as many as the cores within 2 to 16, and the few of its own.
  const size_t indexing = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
  EXPECT_LE(seen, 128u + indexing + 8u);
  for (int fd : idle) close(fd);
}

TEST_F(ServeTest, SeveralRequestsAtOnce) {
  const std::string second = dir_.path("second");
  clitest::writeKnownRun(second);
  ServeProcess server({run_, second});
  ASSERT_TRUE(server.started());
  for (const std::string id : {"1", "2"}) {
    waitFor([&] { return bodyOf(server.get("/api/runs/" + id)); },
            [](const json& run) { return run.value("indexing", true) == false; });
  }
  std::vector<std::thread> clients;
  std::vector<int> wrong(8, 0);
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < 20; ++i) {
        const int event = (c + i) % 3;
        const std::string target =
            "/api/runs/" + std::to_string(1 + c % 2) + "/events/" + std::to_string(event);
        const json view = bodyOf(server.get(target));
        if (!view.is_object() || view["event"]["event_id"] != 101 + event) ++wrong[c];
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace test_serve_http
