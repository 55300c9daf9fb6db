// quarvel salvage and quarvel check on the corpus of damaged runs: salvage
// copies exactly the events the damage left untouched, byte for byte and in
// order, and reports every damaged range; check lists the same ranges.
// Events the consistency check flags are kept and listed as findings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/builder/event_file_builder.h"
#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"
#include "tests/tools/damaged_runs.h"

namespace test_cli_salvage {
namespace {

using clitest::CliResult;
using clitest::damagedRangeLead;
using clitest::DamagedRun;
using clitest::lines;
using clitest::readFile;
using clitest::runCli;

std::string expectedOutput(const DamagedRun& run) {
  const std::vector<uint8_t> intact = clitest::intactRun();
  std::string bytes = run.headerIntact ? std::string(intact.begin(), intact.begin() + 40)
                                       : clitest::extractionHeader();
  for (int32_t id : run.untouched) {
    const std::vector<uint8_t> event = clitest::intactEvent(id);
    bytes.append(event.begin(), event.end());
  }
  return bytes;
}

// The lines of `out` that report a damaged range, without the file name.
std::vector<std::string> rangeLines(const std::string& out, const std::string& path) {
  std::vector<std::string> ranges;
  for (const std::string& line : lines(out)) {
    const std::string prefix = path + ": damaged bytes ";
    if (line.rfind(prefix, 0) == 0) ranges.push_back(line.substr(path.size() + 2));
  }
  return ranges;
}

class CliSalvageTest : public ::testing::Test {
 protected:
  clitest::TempDir dir_;
  const std::string in_ = dir_.path("kv000042.f0001");
  const std::string out_ = dir_.path("salvaged.f0001");
};

TEST_F(CliSalvageTest, EveryDamagedRunGivesExactlyItsUntouchedEvents) {
  for (const DamagedRun& run : clitest::damagedRuns()) {
    SCOPED_TRACE(run.name);
    builder::writeBytes(in_, run.bytes);
    const CliResult text = runCli({"salvage", in_, "-o", out_});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(readFile(out_), expectedOutput(run)) << "exactly the untouched events, in order";
    const std::vector<std::string> ranges = rangeLines(text.out, in_);
    EXPECT_TRUE(!ranges.empty() || !run.headerIntact);
    const std::vector<std::string> all = lines(text.out);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().rfind("salvaged " + std::to_string(run.untouched.size()) +
                                   " events from " + in_ + " to " + out_ + "; " +
                                   std::to_string(ranges.size()) + " damaged range",
                               0),
              0u)
        << all.back();

    // The same ranges as JSON.
    const CliResult json = runCli({"salvage", in_, "-o", out_, "--format", "json"});
    EXPECT_EQ(json.status, 1);
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["events"], run.untouched.size());
    EXPECT_EQ(report["file_header_intact"], run.headerIntact);
    ASSERT_EQ(report["damaged"].size(), ranges.size());
    uint64_t skipped = 0;
    uint64_t previousEnd = 0;
    for (const nlohmann::json& range : report["damaged"]) {
      const uint64_t begin = range["begin"];
      const uint64_t end = range["end"];
      EXPECT_LT(begin, end);
      EXPECT_GE(begin, previousEnd) << "in file order, apart";
      EXPECT_EQ(range["bytes"], end - begin);
      EXPECT_FALSE(range["reason"].get<std::string>().empty());
      skipped += end - begin;
      previousEnd = end;
    }
    EXPECT_EQ(report["bytes_skipped"], skipped);

    // check lists every damaged range too, from the same walk.
    const CliResult check = runCli({"check", in_});
    EXPECT_EQ(check.status, 1);
    if (!run.headerIntact) {
      // Not a run file to check: one line says why.
      EXPECT_EQ(lines(check.err).size(), 1u) << check.err;
      continue;
    }
    EXPECT_EQ(rangeLines(check.out, in_), ranges);
    EXPECT_EQ(lines(check.out).back(), in_ + ": " + std::to_string(run.untouched.size()) +
                                           " events checked, 0 inconsistent, " +
                                           std::to_string(ranges.size()) + " damaged range" +
                                           (ranges.size() == 1 ? "" : "s") + " (" +
                                           std::to_string(skipped) + " bytes)");
  }
}

TEST_F(CliSalvageTest, AnIntactRunIsCopiedWholeWithStatusZero) {
  const std::vector<uint8_t> intact = clitest::intactRun();
  builder::writeBytes(in_, intact);
  const CliResult result = runCli({"salvage", in_, "-o", out_});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "salvaged 24 events from " + in_ + " to " + out_ +
                            "; 0 damaged ranges, 0 bytes skipped\n");
  EXPECT_EQ(readFile(out_), std::string(intact.begin(), intact.end()));
  const CliResult check = runCli({"check", in_});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, in_ + ": 24 events checked, 0 inconsistent\n");
}

TEST_F(CliSalvageTest, ReportsNameTheRangeAndTheEventsAroundIt) {
  const std::vector<uint8_t> intact = clitest::intactRun();
  // 333 bytes of garbage between events 5 and 6.
  const std::vector<uint8_t> six = clitest::intactEvent(6);
  size_t at = 40;
  for (int32_t id = 1; id <= 5; ++id) at += clitest::intactEvent(id).size();
  std::vector<uint8_t> bytes = intact;
  bytes.insert(bytes.begin() + static_cast<long>(at), 333, 0x5A);
  builder::writeBytes(in_, bytes);
  const CliResult result = runCli({"salvage", in_, "-o", out_});
  EXPECT_EQ(result.status, 1);
  const std::vector<std::string> all = lines(result.out);
  ASSERT_EQ(all.size(), 2u) << result.out;
  EXPECT_EQ(all[0].rfind(damagedRangeLead(in_, at, at + 333, 5, 6), 0), 0u) << all[0];
  EXPECT_EQ(all[1], "salvaged 24 events from " + in_ + " to " + out_ +
                        "; 1 damaged range, 333 bytes skipped");
}

// An event of unknown hardware is read by the reader: salvage keeps it, and
// check lists it as a finding of the consistency check, not as damage.
TEST_F(CliSalvageTest, EventsTheCheckFlagsAreKeptAndListedAsFindings) {
  std::vector<size_t> starts = {40};
  for (int32_t id = 1; id <= clitest::kDamagedRunEvents; ++id) {
    starts.push_back(starts.back() + clitest::intactEvent(id).size());
  }
  std::vector<uint8_t> flagged = clitest::intactRun();
  for (int32_t id : {7, 8, 13}) {
    uint8_t& type = flagged[starts[id - 1] + 44 + 5];  // the first block's hardware type
    type = static_cast<uint8_t>((type & ~0x07) | 5);
  }
  std::vector<uint8_t> damaged = flagged;
  const size_t garbage = starts[11];  // before event 12
  damaged.insert(damaged.begin() + static_cast<long>(garbage), 333, 0x5A);
  builder::writeBytes(in_, damaged);

  const CliResult salvaged = runCli({"salvage", in_, "-o", out_});
  EXPECT_EQ(salvaged.status, 1);
  EXPECT_EQ(readFile(out_), std::string(flagged.begin(), flagged.end())) << "every event kept";
  EXPECT_EQ(lines(salvaged.out).back(), "salvaged 24 events from " + in_ + " to " + out_ +
                                            "; 1 damaged range, 333 bytes skipped");

  // In file order, the events after the damage checked too.
  const CliResult check = runCli({"check", in_});
  EXPECT_EQ(check.status, 1);
  const auto finding = [&](int32_t id, size_t at) {
    return in_ + ": event " + std::to_string(id) + " at byte " + std::to_string(at) +
           ": checkConsistency - ERROR - unknown hardware type : 5";
  };
  const std::vector<std::string> out = lines(check.out);
  ASSERT_EQ(out.size(), 5u) << check.out;
  EXPECT_EQ(out[0], finding(7, starts[6]));
  EXPECT_EQ(out[1], finding(8, starts[7]));
  EXPECT_EQ(out[2].rfind(damagedRangeLead(in_, garbage, garbage + 333, 11, 12), 0), 0u) << out[2];
  EXPECT_EQ(out[3], finding(13, starts[12] + 333));
  EXPECT_EQ(out[4], in_ + ": 24 events checked, 3 inconsistent, 1 damaged range (333 bytes)");

  // Undamaged, the file passes salvage whole with status 0.
  builder::writeBytes(in_, flagged);
  const CliResult whole = runCli({"salvage", in_, "-o", out_});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(readFile(out_), std::string(flagged.begin(), flagged.end()));
}

TEST_F(CliSalvageTest, FailuresAndUsage) {
  builder::writeBytes(in_, clitest::intactRun());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"salvage", dir_.path("absent"), "-o", out_},
       1,
       "quarvel: " + dir_.path("absent") + ": No such file or directory\n"},
      {{"salvage", "/dev/zero", "-o", out_},
       1,
       "quarvel: /dev/zero: not a regular file (a character device)\n"},
      {{"salvage", in_, "-o", dir_.path("none/out")},
       1,
       "quarvel: " + dir_.path("none/out") + ": cannot create: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const CliResult result = runCli(c.args);
    EXPECT_EQ(result.status, c.status) << c.args[1];
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"salvage", in_},
                                               {"salvage", in_, "-o", out_, "--format", "xml"}}) {
    EXPECT_EQ(runCli(args).status, 2) << args.back();
  }
}

// A file name is any bytes; the JSON report needs UTF-8, so the others are
// replaced, as in every JSON the tool writes, and the salvage stands.
TEST_F(CliSalvageTest, AJsonReportOfNamesThatAreNotUtf8) {
  const std::string odd = dir_.path("run\xff.f0001");
  const std::string saved = dir_.path("saved\xfe.f0001");
  const std::vector<uint8_t> intact = clitest::intactRun();
  builder::writeBytes(odd, intact);
  const CliResult result = runCli({"salvage", odd, "-o", saved, "--format", "json"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const nlohmann::json report = nlohmann::json::parse(result.out);
  EXPECT_EQ(report["input"], dir_.path("run\xef\xbf\xbd.f0001"));
  EXPECT_EQ(report["output"], dir_.path("saved\xef\xbf\xbd.f0001"));
  EXPECT_EQ(report["events"], 24);
  EXPECT_EQ(readFile(saved), std::string(intact.begin(), intact.end()));
}

#if defined(__x86_64__)

// A text of the traced child at `address`, up to its NUL.
std::string childText(pid_t child, unsigned long long address) {
  std::string text;
  char chunk[256];
  while (text.size() < 4096) {
    iovec local{chunk, sizeof chunk};
    iovec remote{reinterpret_cast<void*>(address + text.size()), sizeof chunk};
    const ssize_t got = process_vm_readv(child, &local, 1, &remote, 1, 0);
    if (got <= 0) break;
    const void* end = std::memchr(chunk, 0, static_cast<size_t>(got));
    text.append(chunk, end ? static_cast<const char*>(end) - chunk : got);
    if (end != nullptr) break;
  }
  return text;
}

// Runs `quarvel args...` traced, and when it opens the temporary of its
// output to copy the events into, after its scan of the input, cuts `input`
// to `size` bytes: another program shrinking the file between the scan and
// the copy, at exactly that point, with nothing in the tool for the test.
// *cut says whether that point came.
CliResult runCutBeforeTheCopy(const std::vector<std::string>& args, const std::string& input,
                              off_t size, bool* cut) {
  *cut = false;
  CliResult result;
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return result;
  std::vector<std::string> all = {clitest::cliPath()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  int status = 0;
  waitpid(child, &status, 0);  // stopped at its exec
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool entering = true;  // syscall stops alternate: entry, exit
  int signal = 0;
  bool running = true;
  while (running) {
    ptrace(PTRACE_SYSCALL, child, nullptr, signal);
    signal = 0;
    if (waitpid(child, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {  // a signal for the child
      signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
      continue;
    }
    if (entering) {
      user_regs_struct regs{};
      ptrace(PTRACE_GETREGS, child, nullptr, &regs);
      const unsigned long long flags = regs.rdx;
      if (regs.orig_rax == SYS_openat && (flags & O_ACCMODE) == O_WRONLY && !(flags & O_CREAT) &&
          childText(child, regs.rsi).find(".quarvel-tmp-") != std::string::npos) {
        *cut = truncate(input.c_str(), size) == 0;
        ptrace(PTRACE_DETACH, child, nullptr, 0);
        running = false;
        waitpid(child, &status, 0);
      }
    }
    entering = !entering;
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  char buffer[4096];
  for (auto [fd, text] : {std::pair{out[0], &result.out}, std::pair{err[0], &result.err}}) {
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text->append(buffer, got);
    close(fd);
  }
  return result;
}

// A run cut by another program after salvage scanned it: one line says that
// the input shrank, and no output is written, an existing one kept as it was.
TEST_F(CliSalvageTest, AnInputThatShrinksBeforeItsCopyIsReportedAndWritesNothing) {
  const std::vector<uint8_t> intact = clitest::intactRun();
  std::vector<size_t> starts = {40};
  for (int32_t id = 1; id <= clitest::kDamagedRunEvents; ++id) {
    starts.push_back(starts.back() + clitest::intactEvent(id).size());
  }
  struct Case {
    size_t size;
    std::string what;
    bool outputExists;
  };
  const Case cases[] = {
      {starts[3] + 100, "event 4 at byte " + std::to_string(starts[3]), false},
      {starts[3] + 100, "event 4 at byte " + std::to_string(starts[3]), true},
      {starts[20], "event 21 at byte " + std::to_string(starts[20]), true},
      {20, "the file header", false},
  };
  const std::filesystem::path directory = std::filesystem::path(in_).parent_path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::filesystem::remove(out_);
    if (c.outputExists) builder::writeBytes(out_, {'k', 'e', 'p', 't'});
    builder::writeBytes(in_, intact);
    bool cut = false;
    const CliResult result =
        runCutBeforeTheCopy({"salvage", in_, "-o", out_}, in_, static_cast<off_t>(c.size), &cut);
    ASSERT_TRUE(cut) << "salvage never opened its temporary to copy into";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "quarvel: " + in_ +
                              ": the file shrank while it was being salvaged: it now ends at "
                              "byte " +
                              std::to_string(c.size) + ", before the end of " + c.what + "\n");
    EXPECT_EQ(std::filesystem::exists(out_), c.outputExists);
    if (c.outputExists) EXPECT_EQ(readFile(out_), "kept");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"kv000042.f0001"};
    if (c.outputExists) expected.push_back("salvaged.f0001");
    EXPECT_EQ(names, expected) << "nothing else, no temporary";
  }
}

#endif  // defined(__x86_64__)

}  // namespace
}  // namespace test_cli_salvage
