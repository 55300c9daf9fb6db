// Runs the quarvel executable as a child process and collects its exit
// status and what it wrote to standard output and standard error.
#ifndef QUARVEL_TESTS_TOOLS_CLI_RUN_H
#define QUARVEL_TESTS_TOOLS_CLI_RUN_H

#include <cstddef>
#include <string>
#include <vector>

namespace clitest {

struct CliResult {
  int status = -1;  // exit status; -1 when the child did not exit normally
  int signal = 0;   // the signal that ended the child, if any
  std::string out;  // standard output
  std::string err;  // standard error
  bool exited() const { return signal == 0 && status >= 0; }
};

// Runs `quarvel args...`. With `errTerminal` standard error is a pseudo
// terminal instead of a pipe (standard output stays a pipe).
CliResult runCli(const std::vector<std::string>& args, bool errTerminal = false);

// How the child is started when a test needs more than pipes.
struct CliSetup {
  // Standard output goes to this file (created or truncated), such as
  // /dev/full, instead of a pipe; CliResult::out stays empty.
  std::string stdoutPath;
  // The child's limit on the size of files it writes (RLIMIT_FSIZE), with
  // SIGXFSZ ignored so that such a write fails with EFBIG; none when negative.
  long long fileSizeLimit = -1;
  // Sends `signal` to the child this many microseconds after its start;
  // never when negative.
  long long signalAfterMicroseconds = -1;
  int signal = 9;
};
CliResult runCli(const std::vector<std::string>& args, const CliSetup& setup);

// Runs another program, `argv[0]` by its path, with pipes as runCli does.
CliResult runProgram(const std::vector<std::string>& argv);
// The path of the quarvel executable under test.
std::string cliPath();

// The lines of `text`, without their newlines.
std::vector<std::string> lines(const std::string& text);

// How the line of a damaged range between two events begins:
// "PATH: damaged bytes BEGIN to END (N bytes) after event AFTER, before event BEFORE: ".
std::string damagedRangeLead(const std::string& path, size_t begin, size_t end, int after,
                             int before);

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace clitest

#endif  // QUARVEL_TESTS_TOOLS_CLI_RUN_H
