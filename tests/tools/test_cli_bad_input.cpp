// Bad input to every subcommand that reads a run file: one clear line on
// standard error naming the file and what is wrong, exit status 1, never a
// crash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "testing/builder/event_file_builder.h"
#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"

namespace test_cli_bad_input {
namespace {

using clitest::CliResult;
using clitest::lines;
using clitest::runCli;

// One row of the table: what to write and the message that must come back. The name serves as file
// name and as label in failures.
struct BadFile {
  std::string name;
  builder::Bytes bytes;  // written unless `create` is false
  bool create;
  std::string error;  // what follows "quarvel: {path}: "
};

// A well-formed event without traces: one block of station 3 with twelve zero info words. It
// encodes to 98 bytes, so in a file of two the second begins at 40 + 98 = 138.
builder::Event smallEvent(int32_t id) {
  builder::Block block;
  block.lsid = 3;
  block.info = std::vector<uint16_t>(12, 0);
  builder::Event event;
  event.event_id = id;
  event.blocks = {block};
  return event;
}

// The cases go from no file at all, through faults in the 40-byte file header, to faults in the
// events after it. The expected messages hold byte positions worked out from the builder's own
// encoding, so they follow a change of the event layout.
std::vector<BadFile> badFiles() {
  const builder::Bytes header = builder::encodeFileHeader(builder::FileHeader{});
  builder::Bytes good = builder::EventFile().add(smallEvent(1)).add(smallEvent(2)).bytes();
  const size_t firstEnd = 40 + builder::encodeEvent(smallEvent(1)).size();
  // A complete header whose only fault is its length field, to show that the value is tested and
  // not just the size of the file.
  builder::FileHeader otherLength;
  otherLength.length = 44;
  // A valid file header and then `count` equal bytes, so that the first fault met is the event at
  // byte 40.
  auto followedBy = [&header](size_t count, uint8_t byte) {
    builder::Bytes bytes = header;
    bytes.insert(bytes.end(), count, byte);
    return bytes;
  };
  const std::string unreadableFirst =
      "cannot read the event at byte 40: the file is truncated or corrupted";
  // Sixty 'x' bytes are long enough for a file header, so the length field is read from them:
  // 0x78787878 is 2021161080. "cut-first" keeps 20 bytes of event 1, and "cut-second" loses the
  // last 7 bytes of event 2, so its message can name event 1 as the last good one.
  return {
      {"missing", {}, false, "No such file or directory"},
      {"empty", {}, true, "not a run file: 0 bytes, shorter than the 40-byte file header"},
      {"short", builder::Bytes(header.begin(), header.begin() + 30), true,
       "not a run file: 30 bytes, shorter than the 40-byte file header"},
      {"text", builder::Bytes(60, 'x'), true,
       "not a run file: its file header gives a length of 2021161080, run files have 36"},
      {"other-header", builder::encodeFileHeader(otherLength), true,
       "not a run file: its file header gives a length of 44, run files have 36"},
      {"cut-first", builder::Bytes(good.begin(), good.begin() + 60), true, unreadableFirst},
      {"all-ones", followedBy(200, 0xFF), true, unreadableFirst},
      {"huge-length", followedBy(200, 'A'), true, unreadableFirst},
      {"cut-second", builder::Bytes(good.begin(), good.end() - 7), true,
       "cannot read the event at byte " + std::to_string(firstEnd) +
           " (after event 1): the file is truncated or corrupted"},
      {"trailing-bytes",
       [&good] {
         // Works on a copy, because `good` must keep its size for the expected position: the ten
         // zero bytes begin at 236, right after event 2.
         builder::Bytes bytes = good;
         bytes.insert(bytes.end(), 10, 0);
         return bytes;
       }(),
       true,
       "cannot read the event at byte " + std::to_string(good.size()) +
           " (after event 2): the file is truncated or corrupted"},
  };
}

TEST(CliBadInputTest, EverySubcommandGivesOneLineAndStatusOne) {
  clitest::TempDir dir;
  // Shared by all the cases: since no extraction here may succeed, this path must still be absent
  // after each command.
  const std::string out = dir.path("out");
  for (const BadFile& bad : badFiles()) {
    const std::string path = dir.path(bad.name);
    // The "missing" case is left unwritten, so its path leads to nothing.
    if (bad.create) builder::writeBytes(path, bad.bytes);
    const std::vector<std::vector<std::string>> commands = {
        {"info", path},
        {"events", path},
        {"stations", path},
        {"check", path},
        // Event 3 is in none of the files: the walk meets the damage first.
        {"dump", path, "--event", "3"},
        {"trace", path, "--event", "3", "--station", "3", "--format", "csv", "-o", "-"},
        {"extract", path, "-o", out},
    };
    for (const std::vector<std::string>& args : commands) {
      const CliResult result = runCli(args);
      // Comes first and ends the test, because the exit status compared below means nothing for a
      // process that a signal ended.
      ASSERT_TRUE(result.exited()) << bad.name << " " << args[0] << ": signal " << result.signal;
      EXPECT_EQ(result.status, 1) << bad.name << " " << args[0];
      // check goes on past damage and lists it among its findings.
      const bool damage = bad.error.find("cannot read the event at byte") != std::string::npos;
      // Only damage among the events takes this branch. A missing file or a bad file header leaves
      // `check` nothing to walk, and it must fail with the same line as the others.
      if (args[0] == "check" && damage) {
        EXPECT_EQ(result.err, "") << bad.name;
        EXPECT_NE(result.out.find(path + ": damaged bytes "), std::string::npos) << bad.name;
        continue;
      }
      // Comparing the whole list of lines also fails on a second line, such as a repeated or
      // follow-up message.
      EXPECT_EQ(lines(result.err), std::vector<std::string>{"quarvel: " + path + ": " + bad.error})
          << bad.name << " " << args[0];
      struct stat ignored;
      EXPECT_NE(stat(out.c_str(), &ignored), 0) << bad.name << ": extract leaves no output";
    }
  }
}

// Each input must be refused by its kind or its permissions, with the same text from every
// subcommand except for the directory.
TEST(CliBadInputTest, InputsThatAreNoRegularFilesAreRefusedUnread) {
  clitest::TempDir dir;
  const std::string locked = dir.path("locked");
  clitest::writeKnownRun(locked);
  // The run itself is valid, so only the missing permission can be the reason for a refusal.
  chmod(locked.c_str(), 0);
  const std::string fifo = dir.path("fifo");
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang the
  // test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string error;
  };
  std::vector<Case> cases = {{dir.path(""), "not a regular file (a directory)"},
                             {fifo, "not a regular file (a FIFO)"},
                             {"/dev/zero", "not a regular file (a character device)"}};
  // Permissions do not hold back a privileged user.
  if (geteuid() != 0) cases.push_back({locked, "Permission denied"});
  const std::string out = dir.path("out");
  for (const Case& c : cases) {
    // Nothing may block on the FIFO or read the device without end.
    const std::vector<std::vector<std::string>> commands = {
        {"info", c.path},
        {"events", c.path},
        {"stations", c.path},
        {"check", c.path},
        {"dump", c.path, "--event", "1"},
        {"trace", c.path, "--event", "1", "--station", "3", "--format", "csv", "-o", "-"},
        {"extract", c.path, "-o", out},
    };
    for (const std::vector<std::string>& args : commands) {
      const CliResult result = runCli(args);
      EXPECT_EQ(result.status, 1) << c.path << " " << args[0];
      // The subcommands that read many files take a directory for the run
      // files in it; this one has none by name.
      const bool many = args[0] != "dump" && args[0] != "extract";
      // For the directory, `info` must say that it holds no run files, while `dump` must say that
      // it is not a regular file.
      const std::string error =
          many && c.path == dir.path("") ? "no run files in the directory" : c.error;
      // The full text is compared, final newline included, so any further output on standard error
      // fails.
      EXPECT_EQ(result.err, "quarvel: " + c.path + ": " + error + "\n") << args[0];
    }
  }
}

}  // namespace
}  // namespace test_cli_bad_input
