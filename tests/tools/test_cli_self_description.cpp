// The bash completion script and the man page the tool writes of itself, as
// bash and groff read them, and the README's table of columns.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"

namespace test_cli_self_description {
namespace {

using clitest::CliResult;
using clitest::lines;
using clitest::runCli;

// What `command` writes to standard output.
std::string output(const std::string& command) {
  std::string out;
  // A command that cannot be started gives an empty text, and the exit status is dropped, so
  // callers judge by the text alone.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

void writeText(const std::string& path, const std::string& text) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before bash or groff opens it.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(CliSelfDescription, BashCompletesSubcommandsOptionsAndChoices) {
  clitest::TempDir dir;
  const CliResult script = runCli({"completion"});
  ASSERT_EQ(script.status, 0);
  writeText(dir.path("quarvel.bash"), script.out);
  // The driver sources its first argument and shifts it away, so the rest become the command line
  // with the cursor on the last word: for quarvel st, $# is 2 and COMP_CWORD is 1.
  writeText(dir.path("complete.sh"),
            "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _quarvel; "
            "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> expected;
  };
  // An empty last word asks for every choice at that place.
  const Case cases[] = {
      {{"quarvel", "st"}, {"stations"}},
      {{"quarvel", "--log-level", "1", "e"}, {"events", "extract"}},
      {{"quarvel", "stations", "x", "--ev"}, {"--event"}},
      {{"quarvel", "stations", "x", "--format", ""}, {"text", "csv", "json"}},
      {{"quarvel", "synth", "--hardware", "d"}, {"dutch", "dummy"}},
      {{"quarvel", "schema", "--table", ""}, {"events", "stations"}},
      {{"quarvel", "trace", "--c"}, {"--channel"}},
  };
  for (const Case& c : cases) {
    std::string command = "bash " + dir.path("complete.sh") + " " + dir.path("quarvel.bash");
    // The quotes keep an empty word as an argument of its own; without them COMP_CWORD would fall
    // on the word before it.
    for (const std::string& word : c.words) command += " '" + word + "'";
    std::vector<std::string> got = lines(output(command));
    std::vector<std::string> expected = c.expected;
    // Both sides are sorted, so the order of the candidates is free, but a missing, extra or
    // repeated one fails.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << command;
  }
}

TEST(CliSelfDescription, ManPageRendersEverySubcommand) {
  clitest::TempDir dir;
  const CliResult page = runCli({"manpage"});
  ASSERT_EQ(page.status, 0);
  writeText(dir.path("quarvel.1"), page.out);
  // The -P options keep escapes and overstriking out of the text, so plain searches match; -ww
  // turns on all warnings and 2>&1 brings them into the text searched below.
  const std::string text =
      output("groff -man -Tutf8 -P-cbou -ww " + dir.path("quarvel.1") + " 2>&1");
  EXPECT_NE(text.find("QUARVEL(1)"), std::string::npos) << text;
  for (const char* name :
       {"info", "events", "stations", "trace", "check", "extract", "dump", "synth", "schema"}) {
    // The name must stand alone on a line indented by three spaces, so a mention in running text
    // does not count.
    EXPECT_NE(text.find("\n   " + std::string(name) + "\n"), std::string::npos) << name;
  }
  EXPECT_NE(text.find("--format text|csv|json"), std::string::npos);
  EXPECT_EQ(text.find("warning"), std::string::npos) << text;
  EXPECT_EQ(text.find("completion"), std::string::npos) << "hidden subcommands stay hidden";
}

// The README's table of columns is the schema's own.
TEST(CliSelfDescription, ReadmeShowsTheSchema) {
  const std::string readme = clitest::readFile(QUARVEL_SOURCE_DIR "/README.md");
  const std::string begin = "<!-- schema table: begin -->\n";
  const size_t from = readme.find(begin);
  const size_t to = readme.find("<!-- schema table: end -->");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const CliResult table = runCli({"schema", "--format", "markdown"});
  ASSERT_EQ(table.status, 0);
  // With from at 100, to at 500 and a begin marker of 29 bytes, newline included, this compares
  // the 371 bytes from 129 on.
  EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), table.out)
      << "update the README with quarvel schema --format markdown";
}

}  // namespace
}  // namespace test_cli_self_description
