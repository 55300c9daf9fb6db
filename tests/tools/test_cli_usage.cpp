// The command line itself: help on every subcommand, usage errors, the
// version, and the library's diagnostics that stay off unless asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"

namespace test_cli_usage {
namespace {

using clitest::CliResult;
using clitest::runCli;

// The list is kept by hand: a new subcommand has its help tested once its name is added here.
const std::vector<std::string> kSubcommands = {"info",    "events", "stations", "trace", "check",
                                               "extract", "dump",   "synth",    "schema"};

TEST(CliUsageTest, HelpOnTheToolAndEverySubcommand) {
  const CliResult top = runCli({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_EQ(top.err, "");
  for (const std::string& name : kSubcommands) {
    // The line break and two blanks tie the name to the start of an entry in the list, so a
    // mention within some other text does not count.
    EXPECT_NE(top.out.find("\n  " + name), std::string::npos) << name << " listed";
    const CliResult help = runCli({name, "--help"});
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_EQ(help.err, "") << name;
    EXPECT_NE(help.out.find("Usage: quarvel " + name), std::string::npos) << help.out;
    for (const std::string& line : clitest::lines(help.out)) {
      // Help has to fit a terminal of 80 columns, so a longer option text must be wrapped.
      EXPECT_LE(line.size(), 80u) << name << ": " << line;
    }
  }
}

TEST(CliUsageTest, UsageErrorsExitWithTwo) {
  // The input "a" need not exist: status 2, where a failure on a file gives 1, shows that the
  // command line is refused before any input is opened. Choices go by name, so a number such as 0
  // or 1 for --format or --table is refused too. The log level is tried past both ends, once
  // before and once after the subcommand.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"nonsense"},
      {"events"},
      {"events", "a", "--format", "xml"},
      {"events", "a", "--format", "1"},
      {"trace", "a", "--event", "1", "--station", "2", "--format", "0", "-o", "-"},
      {"schema", "--table", "0"},
      {"stations", "a", "--event", "first"},
      {"info", "a", "--no-such-option"},
      {"--log-level", "4", "info", "a"},
      {"info", "a", "--log-level", "-1"},
      {"synth"},
      {"synth", "-o", "x", "--hardware", "german,swiss"},
      {"synth", "-o", "x", "--events", "-3"},
      {"dump", "a"},
  };
  for (const std::vector<std::string>& args : cases) {
    const CliResult result = runCli(args);
    std::string shown;
    // The arguments are joined so that a failure message shows which command line it belongs to.
    for (const std::string& arg : args) shown += arg + " ";
    EXPECT_EQ(result.status, 2) << shown;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_NE(result.err, "") << shown;
  }
}

// A number outside what its option takes is refused with the range it
// takes, never wrapped or clamped into it.
TEST(CliUsageTest, NumbersOutsideTheirRangeAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // Most values lie just outside a limit: 2147483648 is one above the largest 32-bit integer, and
  // 18446744073709551616 and 0x10000000000000000 are both 2^64, one above the largest seed. In the
  // long --events range the first minus is a sign and the second separates the ends; it spans 2^64
  // identifiers, a count that 64 bits cannot hold. The trace case also lacks its output option,
  // yet the bad number is what gets reported.
  const Case cases[] = {
      {{"extract", "a", "-o", "b", "--every", "0"},
       "--every: Value 0 not in range 1 to 2147483647"},
      {{"extract", "a", "-o", "b", "--every", "-2"},
       "--every: Value -2 not in range 1 to 2147483647"},
      {{"synth", "-o", "x", "--events", "-3"}, "--events: Value -3 not in range 0 to 1000000"},
      {{"extract", "a", "-o", "b", "--events", "-9223372036854775808-9223372036854775807"},
       "--events: range '-9223372036854775808-9223372036854775807' is too large"},
      {{"synth", "-o", "x", "--seed", "-1"},
       "--seed: '-1' is not a whole number from 0 to 18446744073709551615"},
      {{"synth", "-o", "x", "--seed", "18446744073709551616"},
       "--seed: '18446744073709551616' is not a whole number from 0 to 18446744073709551615"},
      {{"synth", "-o", "x", "--seed", "0x10000000000000000"},
       "--seed: '0x10000000000000000' is not a whole number from 0 to 18446744073709551615"},
      {{"stations", "a", "--event", "2147483648"},
       "--event: Value 2147483648 not in range -2147483648 to 2147483647"},
      {{"dump", "a", "--event", "-2147483649"},
       "--event: Value -2147483649 not in range -2147483648 to 2147483647"},
      {{"trace", "a", "--event", "99999999999", "--station", "1", "--format", "csv"},
       "--event: Value 99999999999 not in range -2147483648 to 2147483647"},
      {{"synth", "-o", "x", "--run", "2147483648"},
       "--run: Value 2147483648 not in range -2147483648 to 2147483647"},
      {{"synth", "-o", "x", "--file", "-2147483649"},
       "--file: Value -2147483649 not in range -2147483648 to 2147483647"},
  };
  for (const Case& c : cases) {
    const CliResult result = runCli(c.args);
    EXPECT_EQ(result.status, 2) << c.line;
    EXPECT_EQ(result.out, "") << c.line;
    // The whole of standard error is compared, so a second complaint or a library line would fail
    // the test.
    EXPECT_EQ(result.err, c.line + "\nRun with --help for more information.\n");
  }
  clitest::TempDir dir;
  // The largest seed, 2^64 - 1, is accepted. It must come back unchanged in the summary: passed
  // through a signed 64-bit integer it would read -1.
  const CliResult largest =
      runCli({"synth", "-o", dir.path("x"), "--events", "1", "--seed", "18446744073709551615"});
  EXPECT_EQ(largest.status, 0) << largest.err;
  EXPECT_NE(largest.out.find("seed 18446744073709551615)"), std::string::npos) << largest.out;
}

// A word that names nothing gets one line, with the name meant when one is near.
TEST(CliUsageTest, SuggestionsForMistypedNames) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // The cases cover a near miss, which gets a suggestion, and a word close to nothing, which gets
  // none. In the second case the value 1 of --log-level must not be taken for the subcommand. For
  // --fromat=csv the message names the option without its value. check has no --format, and the
  // one that other subcommands have is not suggested for it.
  const Case cases[] = {
      {{"evnts", "a"}, "quarvel: unknown subcommand 'evnts'; did you mean 'events'?"},
      {{"--log-level", "1", "sttions"},
       "quarvel: unknown subcommand 'sttions'; did you mean "
       "'stations'?"},
      {{"frobnicate"}, "quarvel: unknown subcommand 'frobnicate'"},
      {{"stations", "a", "--evnt", "3"},
       "quarvel: unknown option '--evnt' of stations; did you mean '--event'?"},
      {{"stations", "--fromat=csv", "a"},
       "quarvel: unknown option '--fromat' of stations; did you mean '--format'?"},
      {{"trace", "a", "--chanel", "1"},
       "quarvel: unknown option '--chanel' of trace; did you mean '--channel'?"},
      {{"check", "a", "--format", "csv"}, "quarvel: unknown option '--format' of check"},
      {{"--versoin"}, "quarvel: unknown option '--versoin'; did you mean '--version'?"},
  };
  for (const Case& c : cases) {
    const CliResult result = runCli(c.args);
    EXPECT_EQ(result.status, 2) << c.line;
    EXPECT_EQ(result.out, "");
    // A mistyped name ends with the same hint as a number out of range, and with status 2 as well.
    EXPECT_EQ(result.err, c.line + "\nRun with --help for more information.\n");
  }
}

TEST(CliUsageTest, Version) {
  const CliResult result = runCli({"--version"});
  EXPECT_EQ(result.status, 0);
  // The full line is compared, so a change of the tool's version has to be made here too.
  EXPECT_EQ(result.out, "quarvel v02r00p04\n");
}

// Both tests read the known run, which has French blocks among others. The first shows that the
// library is silent by default, the second that --log-level brings its lines out on standard error
// without touching standard output.
class CliDiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override { clitest::writeKnownRun(run_); }
  clitest::TempDir dir_;
  // Built from dir_, which therefore has to be declared first.
  const std::string run_ = dir_.path("run");
};

// The library talks a lot (French trigger lines, end-of-file notices, trace
// reminders); none of it shows by default.
TEST_F(CliDiagnosticsTest, LibraryLinesStayOffByDefault) {
  // Between them these commands go through the whole run, unpack a trace and dump an event, the
  // kinds of work on which the library would have something to say.
  const std::vector<std::vector<std::string>> cases = {
      {"info", run_},
      {"stations", run_},
      {"check", run_},
      {"trace", run_, "--event", "101", "--station", "7", "--format", "csv", "-o", "-"},
      {"dump", run_, "--event", "103"},
  };
  for (const std::vector<std::string>& args : cases) {
    const CliResult result = runCli(args);
    EXPECT_EQ(result.status, 0) << args[0];
    EXPECT_EQ(result.err, "") << args[0];
  }
  const CliResult missing = runCli({"events", dir_.path("absent")});
  // Silence covers the library alone: the tool's own error still comes out, as a single line with
  // the path and the system's reason.
  EXPECT_EQ(missing.err, "quarvel: " + dir_.path("absent") + ": No such file or directory\n");
}

// Asked for, they go to standard error; standard output stays the same. The
// subcommands that read with run objects have none; dump reads with the
// library's reader.
TEST_F(CliDiagnosticsTest, LogLevelShowsThemOnStandardError) {
  // The output without a log level is the reference for both commands in the loop.
  const CliResult plain = runCli({"dump", run_, "--event", "103"});
  // The option is taken before the subcommand as well as after it, and at either level the
  // library's opening lines appear.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--log-level", "0", "dump", run_, "--event", "103"},
        std::vector<std::string>{"dump", run_, "--event", "103", "--log-level", "2"}}) {
    const CliResult shown = runCli(args);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, plain.out);
    EXPECT_NE(shown.err.find("llog - initLog() : log level set to "), std::string::npos);
    EXPECT_NE(shown.err.find("setQuarvelBufferedRead - switched buffered reading OFF"),
              std::string::npos);
  }
  const CliResult level0 = runCli({"--log-level", "0", "dump", run_, "--event", "103"});
  EXPECT_EQ(level0.err.find("quarvel - readKovoEventHeader()"), std::string::npos)
      << "level 2 lines stay off at level 0";
  // The same text that was absent at level 0 must appear here; without this, a changed wording in
  // the library would let the check above pass for the wrong reason.
  const CliResult level2 = runCli({"--log-level", "2", "dump", run_, "--event", "103"});
  EXPECT_NE(level2.err.find("quarvel - readKovoEventHeader()"), std::string::npos);
  // Level 2 would show the reader's header lines if stations used that reader, so their absence
  // tells which way it reads. Its CSV must equal that of a run without the option.
  const CliResult stations = runCli({"--log-level", "2", "stations", run_, "--format", "csv"});
  EXPECT_EQ(stations.out, runCli({"stations", run_, "--format", "csv"}).out);
  EXPECT_EQ(stations.err.find("quarvel - readKovoEventHeader()"), std::string::npos)
      << "stations reads with run objects";
}

}  // namespace
}  // namespace test_cli_usage
