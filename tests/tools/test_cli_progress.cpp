// The progress bar: on standard error when that is a terminal, never in a
// pipe, and not while the library's diagnostics are shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"

namespace test_cli_progress {
namespace {

using clitest::CliResult;
using clitest::runCli;

class CliProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { clitest::writeKnownRun(run_); }
  clitest::TempDir dir_;
  const std::string run_ = dir_.path("kv000042.f0003");
};

TEST_F(CliProgressTest, DrawnOnATerminalAndErasedAtTheEnd) {
  const CliResult piped = runCli({"info", run_});
  for (const char* command : {"info", "check", "events"}) {
    const CliResult shown = runCli({command, run_}, true);
    EXPECT_EQ(shown.status, 0) << command;
    // Results on standard output are the same as without a terminal.
    if (std::string(command) == "info") EXPECT_EQ(shown.out, piped.out);
    EXPECT_NE(shown.err.find("\rkv000042.f0003 ["), std::string::npos) << command;
    EXPECT_NE(shown.err.find("] 100%"), std::string::npos) << command;
    const std::string erase = "\r\033[K";
    ASSERT_GE(shown.err.size(), erase.size());
    EXPECT_EQ(shown.err.substr(shown.err.size() - erase.size()), erase) << command;
  }
}

TEST_F(CliProgressTest, NeverInAPipeNorWithDiagnostics) {
  EXPECT_EQ(runCli({"info", run_}).err, "");
  const CliResult diagnostics = runCli({"--log-level", "0", "info", run_}, true);
  EXPECT_EQ(diagnostics.status, 0);
  EXPECT_EQ(diagnostics.err.find('%'), std::string::npos);
}

// An error line starts on a line of its own, after the bar is erased: at
// the end of a walk, and in the middle of one.
TEST_F(CliProgressTest, ErrorsFollowAnErasedBar) {
  const std::string prefix = "quarvel: " + run_ + ": ";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"stations", run_, "--event", "7"}, prefix + "no event with identifier 7"},
      {{"trace", run_, "--event", "101", "--station", "9", "--format", "csv", "-o", "-"},
       prefix + "event 101 has no station 9"},
  };
  for (const Case& c : cases) {
    const CliResult result = runCli(c.args, true);
    EXPECT_EQ(result.status, 1);
    const size_t at = result.err.find(c.error);
    ASSERT_NE(at, std::string::npos) << result.err;
    ASSERT_GE(at, 4u) << result.err;
    EXPECT_EQ(result.err.substr(at - 4, 4), "\r\033[K") << c.error;
  }
}

}  // namespace
}  // namespace test_cli_progress
