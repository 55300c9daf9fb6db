// Every file the tool writes is complete or absent: a failure, an interrupt
// or a kill at any moment leaves an existing target as it was or the whole
// new file in its place, never a cut one, and temporaries do not pile up.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "testing/builder/event_file_builder.h"
#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"

namespace test_cli_output_files {
namespace {

using clitest::CliResult;
using clitest::CliSetup;
using clitest::readFile;
using clitest::runCli;

const std::string kOld = "the old content of the target\n";

class CliOutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { clitest::writeKnownRun(run_); }
  // The names in the test's directory other than the inputs.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    DIR* dir = opendir(dir_.path("").c_str());
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && name != "kv000042.f0001" && name != "big" &&
          name != "target" && name.rfind("reference", 0) != 0) {
        names.push_back(name);
      }
    }
    closedir(dir);
    return names;
  }
  void writeOld(const std::string& path) { builder::writeBytes(path, {kOld.begin(), kOld.end()}); }

  clitest::TempDir dir_;
  const std::string run_ = dir_.path("kv000042.f0001");
  const std::string target_ = dir_.path("target");
};

TEST_F(CliOutputFilesTest, AFailedWriteLeavesTheOldTargetAndNoTemporary) {
  const std::vector<std::vector<std::string>> commands = {
      {"extract", run_, "-o", target_},
      {"synth", "-o", target_, "--events", "50"},
      {"trace", run_, "--event", "101", "--station", "3", "--format", "csv", "-o", target_},
  };
  for (const std::vector<std::string>& args : commands) {
    writeOld(target_);
    CliSetup setup;
    setup.fileSizeLimit = 40;  // each new file is larger
    const CliResult result = runCli(args, setup);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
    EXPECT_EQ(clitest::lines(result.err).size(), 1u) << result.err;
    EXPECT_EQ(result.err.find(".quarvel-tmp-"), std::string::npos) << "named by the target";
    EXPECT_EQ(readFile(target_), kOld) << args[0];
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << args[0];
  }
}

TEST_F(CliOutputFilesTest, ADamagedInputLeavesTheOldTarget) {
  const std::string cut = dir_.path("reference-cut");
  const std::string whole = readFile(run_);
  builder::writeBytes(cut, {whole.begin(), whole.end() - 5});
  writeOld(target_);
  const CliResult result = runCli({"extract", cut, "-o", target_});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(readFile(target_), kOld);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliOutputFilesTest, AnOutputThatIsNoRegularFileIsRefused) {
  const std::string fifo = dir_.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string loop = dir_.path("loop");  // a link to itself, which stays one
  ASSERT_EQ(symlink("loop", loop.c_str()), 0);
  struct Case {
    std::string target;
    std::string error;
  };
  const Case cases[] = {{dir_.path("sub"), "not a regular file (a directory)"},
                        {fifo, "not a regular file (a FIFO)"},
                        {dir_.path("none/t"), "cannot create: No such file or directory"},
                        {run_ + "/t", "cannot create: Not a directory"},
                        {loop, "Too many levels of symbolic links"}};
  ASSERT_EQ(mkdir(dir_.path("sub").c_str(), 0700), 0);
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"extract", run_, "-o", c.target},
          std::vector<std::string>{"synth", "-o", c.target}}) {
      const CliResult result = runCli(args);
      EXPECT_EQ(result.status, 1) << args[0];
      EXPECT_EQ(result.err, "quarvel: " + c.target + ": " + c.error + "\n") << args[0];
    }
  }
  struct stat info;
  ASSERT_EQ(lstat(loop.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  rmdir(dir_.path("sub").c_str());
  unlink(fifo.c_str());
  unlink(loop.c_str());
}

// An output that names an input, by its path, a link or a directory given
// as input, is a mistake on the command line: the input stays as it was.
TEST_F(CliOutputFilesTest, AnOutputThatIsAnInputIsRefused) {
  const std::string link = dir_.path("link");
  ASSERT_EQ(symlink(run_.c_str(), link.c_str()), 0);
  const std::string whole = readFile(run_);
  const std::vector<std::vector<std::string>> commands = {
      {"extract", run_, "-o", run_},
      {"extract", run_, "-o", link},
      {"salvage", run_, "-o", run_},
      {"salvage", link, "-o", run_},
      {"trace", run_, "--event", "101", "--station", "3", "--format", "csv", "-o", run_},
      {"trace", dir_.path(""), "--event", "101", "--station", "3", "--format", "npy", "-o", link},
  };
  for (const std::vector<std::string>& args : commands) {
    const CliResult result = runCli(args);
    const std::string& output = args[args.size() - 1];
    EXPECT_EQ(result.status, 2) << args[0] << " -o " << output;
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_EQ(result.err, "quarvel: " + output + ": is the input file; give another output\n")
        << args[0];
    EXPECT_EQ(readFile(run_), whole) << args[0] << " -o " << output;
  }
  unlink(link.c_str());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// An empty output path (an unset variable in a script, say) is a wrong
// command line, told before any work.
TEST_F(CliOutputFilesTest, AnEmptyOutputPathIsRefused) {
  const std::vector<std::vector<std::string>> commands = {
      {"extract", run_, "-o", ""},
      {"salvage", run_, "--output", ""},
      {"synth", "-o", ""},
      {"trace", run_, "--event", "101", "--station", "3", "--format", "csv", "-o", ""},
  };
  for (const std::vector<std::string>& args : commands) {
    const CliResult result = runCli(args);
    EXPECT_EQ(result.status, 2) << args[0];
    EXPECT_EQ(result.out, "") << args[0];
    EXPECT_EQ(result.err,
              "--output: an empty path names no file\nRun with --help for more information.\n")
        << args[0];
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(CliOutputFilesTest, TheTargetKeepsItsModeAndALinkKeepsPointing) {
  writeOld(target_);
  ASSERT_EQ(chmod(target_.c_str(), 0640), 0);
  const std::string link = dir_.path("link");
  ASSERT_EQ(symlink(target_.c_str(), link.c_str()), 0);
  ASSERT_EQ(runCli({"extract", run_, "-o", link}).status, 0);
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(stat(target_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(target_).substr(40), readFile(run_).substr(40));
  unlink(link.c_str());

  // A link to a file still to be made, through a second link and a relative
  // path: the file is made, the links stay.
  unlink(target_.c_str());
  const std::string second = dir_.path("second");
  ASSERT_EQ(symlink("target", second.c_str()), 0);
  ASSERT_EQ(symlink(second.c_str(), link.c_str()), 0);
  ASSERT_EQ(runCli({"extract", run_, "-o", link}).status, 0);
  for (const std::string& path : {link, second}) {
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << path;
  }
  EXPECT_EQ(readFile(target_).substr(40), readFile(run_).substr(40));
  unlink(link.c_str());
  unlink(second.c_str());
}

TEST_F(CliOutputFilesTest, LeftoversOfAGoneProcessAreRemovedByTheNextRun) {
  // A process that has ended, and this one, which is alive.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = dir_.path(".target.quarvel-tmp-" + std::to_string(gone) + "-17");
  const std::string alive = dir_.path(".target.quarvel-tmp-" + std::to_string(getpid()) + "-18");
  const std::string other = dir_.path(".other.quarvel-tmp-" + std::to_string(gone) + "-19");
  for (const std::string& path : {dead, alive, other}) writeOld(path);
  ASSERT_EQ(runCli({"synth", "-o", target_, "--events", "2"}).status, 0);
  struct stat info;
  EXPECT_NE(stat(dead.c_str(), &info), 0) << "left by a process that is gone";
  EXPECT_EQ(stat(alive.c_str(), &info), 0) << "may still be written";
  EXPECT_EQ(stat(other.c_str(), &info), 0) << "belongs to another target";
}

// Killed or interrupted at random moments, each command leaves either the
// old target or the complete new file; an interrupt removes its temporary,
// and a kill's temporary goes with the next run.
TEST_F(CliOutputFilesTest, KilledAtAnyMomentTheTargetIsOldOrComplete) {
  const std::string big = dir_.path("big");
  ASSERT_EQ(runCli({"synth", "-o", big, "--events", "3000", "--seed", "5"}).status, 0);
  struct Command {
    std::vector<std::string> args;  // with "{out}" for the output
    std::string reference;          // the complete output, written unkilled
  };
  // A damaged copy for salvage: garbage in the middle.
  const std::string damaged = dir_.path("reference-damaged");
  std::string bytes = readFile(big);
  bytes.insert(bytes.size() / 2, std::string(500, '\x5a'));
  builder::writeBytes(damaged, {bytes.begin(), bytes.end()});
  std::vector<Command> commands = {
      {{"extract", big, "-o", "{out}", "--every", "2"}, dir_.path("reference-extract")},
      {{"synth", "-o", "{out}", "--events", "3000", "--seed", "6"}, dir_.path("reference-synth")},
      {{"salvage", damaged, "-o", "{out}"}, dir_.path("reference-salvage")},
  };
  std::mt19937 random(20261225);
  for (Command& command : commands) {
    auto withOutput = [&command](const std::string& out) {
      std::vector<std::string> args = command.args;
      for (std::string& arg : args) {
        if (arg == "{out}") arg = out;
      }
      return args;
    };
    const auto start = std::chrono::steady_clock::now();
    const CliResult unkilled = runCli(withOutput(command.reference));
    ASSERT_TRUE(unkilled.exited() && unkilled.status <= 1) << unkilled.err;
    const long long took = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    const std::string complete = readFile(command.reference);
    std::uniform_int_distribution<long long> moment(0, took + took / 5);
    for (int attempt = 0; attempt < 12; ++attempt) {
      writeOld(target_);
      CliSetup setup;
      setup.signalAfterMicroseconds = moment(random);
      setup.signal = attempt % 3 == 0 ? SIGINT : SIGKILL;
      if (setup.signal == SIGINT) {
        // An interrupt that comes before the run has cleared an earlier
        // kill's temporary leaves that one: only its own must go.
        for (const std::string& name : leftovers()) unlink(dir_.path(name).c_str());
      }
      const CliResult result = runCli(withOutput(target_), setup);
      const std::string now = readFile(target_);
      EXPECT_TRUE(now == kOld || now == complete)
          << command.args[0] << " after " << setup.signalAfterMicroseconds << " us: " << now.size()
          << " bytes";
      if (setup.signal == SIGINT && result.signal == SIGINT) {
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "an interrupt removes its temporary";
      }
    }
    EXPECT_EQ(runCli(withOutput(target_)).status, unkilled.status);
    EXPECT_EQ(readFile(target_), complete);
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << command.args[0];
  }
}

}  // namespace
}  // namespace test_cli_output_files
