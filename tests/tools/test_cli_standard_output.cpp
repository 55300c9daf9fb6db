// Standard output is checked: a failed write (a full disk, /dev/full, a
// file-size limit) ends every subcommand with one line and exit status 1,
// while a reader that closes the pipe early ends the tool quietly.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"

namespace test_cli_standard_output {
namespace {

using clitest::CliResult;
using clitest::CliSetup;
using clitest::lines;
using clitest::readFile;
using clitest::runCli;

class CliStandardOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { clitest::writeKnownRun(run_); }
  // Every subcommand that writes results to standard output.
  std::vector<std::vector<std::string>> writers() const {
    return {
        {"info", run_},
        {"info", run_, "--format", "json"},
        {"events", run_},
        {"events", run_, "--format", "csv"},
        {"events", run_, "--format", "json"},
        {"stations", run_},
        {"stations", run_, "--format", "csv"},
        {"check", run_},
        {"dump", run_, "--event", "101"},
        {"trace", run_, "--event", "101", "--station", "3", "--format", "npy", "-o", "-"},
    };
  }

  clitest::TempDir dir_;
  const std::string run_ = dir_.path("kv000042.f0001");
};

TEST_F(CliStandardOutputTest, AFullDeviceGivesOneLineAndStatusOne) {
  struct stat info;
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full";
  // extract and synth write their one line after the new file is in place.
  std::vector<std::vector<std::string>> commands = writers();
  commands.push_back({"extract", run_, "-o", dir_.path("copy")});
  commands.push_back({"synth", "-o", dir_.path("synthetic"), "--events", "3"});
  for (const std::vector<std::string>& args : commands) {
    CliSetup setup;
    setup.stdoutPath = "/dev/full";
    const CliResult result = runCli(args, setup);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.err, "quarvel: standard output: No space left on device\n") << args[0];
  }
}

TEST_F(CliStandardOutputTest, AFileSizeLimitGivesOneLineAndStatusOne) {
  const std::string out = dir_.path("out");
  for (const std::vector<std::string>& args : writers()) {
    // Room for a part of the results only: the file is cut mid-line.
    CliSetup setup;
    setup.stdoutPath = out;
    setup.fileSizeLimit = 20;
    const CliResult result = runCli(args, setup);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.err, "quarvel: standard output: File too large\n") << args[0];
  }
  // The results fit: nothing to report.
  CliSetup setup;
  setup.stdoutPath = out;
  setup.fileSizeLimit = 1 << 20;
  const CliResult result = runCli({"events", run_, "--format", "csv"}, setup);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(lines(readFile(out)).size(), 4u);
}

// A shell pipeline into head, as a user types it; with and without the
// broken-pipe signal ignored by the shell that starts the tool.
TEST_F(CliStandardOutputTest, AClosedPipeEndsTheToolQuietly) {
  // Enough events that the results outgrow the pipe's buffer.
  const std::string big = dir_.path("big");
  ASSERT_EQ(runCli({"synth", "-o", big, "--events", "3000"}).status, 0);
  for (const std::string trap : {"", "trap '' PIPE; "}) {
    const std::string script =
        trap + "\"$0\" events \"$1\" --format csv 2>\"$2\" | head -n 2; " + "exit ${PIPESTATUS[0]}";
    const CliResult result =
        clitest::runProgram({"/bin/bash", "-c", script, clitest::cliPath(), big, dir_.path("err")});
    // Ended by the signal (141 from the shell) or, with the signal ignored
    // before the tool resets it, the same way.
    EXPECT_EQ(result.status, 128 + 13) << trap;
    EXPECT_EQ(lines(result.out).size(), 2u) << trap;
    EXPECT_EQ(readFile(dir_.path("err")), "") << trap;
  }
}

}  // namespace
}  // namespace test_cli_standard_output
