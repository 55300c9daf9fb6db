/*
 * Starts a program with fork and execv, captures its two output streams and turns its wait status
 * into a CliResult. The public run functions all lead to runChild, which prepares the descriptors,
 * applies the CliSetup in the child, and has drain read until both streams close before it reaps
 * the process. That order matters: a child with much to say would block on a full pipe if the
 * parent waited first. The remaining functions split text, read files and build an expected
 * message.
 */
#include "tests/tools/cli_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace clitest {

namespace {

// Reads both descriptors until both are closed, so that neither child
// stream can fill up and stall the child.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
  // drain takes over both descriptors and closes each at its end. Setting fd to -1 makes poll skip
  // that entry while the other stream is still open.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* texts[2] = {&out, &err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up included, so data still buffered is collected before
      // read returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // End of the pipe, or EIO once the terminal's other side is gone.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// Runs `args`, whose first element is the program's path.
CliResult runChild(const std::vector<std::string>& args, bool errTerminal, const CliSetup& setup) {
  // If a pipe or terminal cannot be made, this default result goes back with status -1 and signal
  // 0, so exited() is false.
  CliResult result;
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0) return result;
  if (errTerminal) {
    if (openpty(&errPipe[0], &errPipe[1], nullptr, nullptr, nullptr) != 0) return result;
  } else if (pipe(errPipe) != 0) {
    return result;
  }
  std::vector<char*> argv;
  // execv wants mutable, null-terminated strings. The copies own the characters argv points to, so
  // they must not be resized once the pointers are taken.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    // Replacing descriptor 1 drops the child's last hold on the output pipe, so the parent sees
    // its end at once and out stays empty. A failed setup step exits with 126, a failed execv with
    // 127; _exit avoids flushing stdio buffers inherited from the parent.
    if (!setup.stdoutPath.empty()) {
      const int out = open(setup.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
      close(out);
    }
    if (setup.fileSizeLimit >= 0) {
      const rlimit limit = {static_cast<rlim_t>(setup.fileSizeLimit),
                            static_cast<rlim_t>(setup.fileSizeLimit)};
      // An ignored signal stays ignored across execv, whereas a handler would be reset.
      std::signal(SIGXFSZ, SIG_IGN);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must give up its write ends, or drain would never see the end of either stream.
  close(outPipe[1]);
  close(errPipe[1]);
  std::thread signaller;
  // A separate thread does the waiting so that drain can read meanwhile. It refers to setup, which
  // is valid because the thread is joined before this function returns. The join also makes a run
  // last at least the whole delay, even if the child ends sooner.
  if (setup.signalAfterMicroseconds >= 0) {
    signaller = std::thread([child, &setup] {
      std::this_thread::sleep_for(std::chrono::microseconds(setup.signalAfterMicroseconds));
      kill(child, setup.signal);  // the child is not reaped before the join
    });
  }
  drain(outPipe[0], errPipe[0], result.out, result.err);
  if (signaller.joinable()) signaller.join();
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal keeps status -1 and has only signal set.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::vector<std::string> withCli(const std::vector<std::string>& args) {
  std::vector<std::string> all = {QUARVEL_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

}  // namespace

CliResult runCli(const std::vector<std::string>& args, bool errTerminal) {
  return runChild(withCli(args), errTerminal, CliSetup{});
}

CliResult runCli(const std::vector<std::string>& args, const CliSetup& setup) {
  return runChild(withCli(args), false, setup);
}

CliResult runProgram(const std::vector<std::string>& argv) {
  return runChild(argv, false, CliSetup{});
}

std::string cliPath() { return QUARVEL_CLI_PATH; }

// The end is exclusive and must not lie below begin, as the difference is unsigned: 100 and 140
// give "(40 bytes)".
std::string damagedRangeLead(const std::string& path, size_t begin, size_t end, int after,
                             int before) {
  return path + ": damaged bytes " + std::to_string(begin) + " to " + std::to_string(end) + " (" +
         std::to_string(end - begin) + " bytes) after event " + std::to_string(after) +
         ", before event " + std::to_string(before) + ": ";
}

// Inner empty lines are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and "b", and
// empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) all.push_back(line);
  return all;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace clitest
