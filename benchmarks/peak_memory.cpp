/*
 * Measures the peak memory of a walk by running the program a second time. peakMemoryOfWalkKiB()
 * packs the walk, the event count and the path into one argument, starts its own executable with
 * it and reads the number that comes back through a pipe. In the child, runWalkChild() unpacks the
 * argument, does the walk and prints ownPeakKiB(). Both sides depend on the same argument format,
 * and an exit code other than 0 makes the parent return -1 whatever was printed.
 */
#include "benchmarks/peak_memory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "benchmarks/library_walks.h"
#include "benchmarks/reference_loops.h"

namespace bench {

const char* const kWalkChildOption = "--walk-child=";

namespace {

// The peak resident set of this process's own memory image in KiB. Unlike
// getrusage(), it does not count what the process held before its exec.
long ownPeakKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof(line), status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

}  // namespace

const char* measuredWalkName(MeasuredWalk walk) {
  switch (walk) {
    case MeasuredWalk::kUnbuffered:
      return "getters, unbuffered";
    case MeasuredWalk::kBuffered:
      return "getters, buffered";
    case MeasuredWalk::kRunObjects:
      return "run objects";
    case MeasuredWalk::kStreamingReference:
      return "streaming reference";
  }
  return "?";
}

long peakMemoryOfWalkKiB(const std::string& path, size_t events, MeasuredWalk walk) {
  // The path comes last because the child splits only at the first two colons, so a path may
  // contain colons: "1:500:a:b" means walk 1, 500 events, path "a:b".
  const std::string argument = std::string(kWalkChildOption) +
                               std::to_string(static_cast<int>(walk)) + ":" +
                               std::to_string(events) + ":" + path;
  int channel[2];
  if (pipe(channel) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(channel[0]);
    // _exit() leaves the child without running exit handlers or flushing stdio buffers copied from
    // the parent.
    if (dup2(channel[1], STDOUT_FILENO) < 0) _exit(127);
    execl("/proc/self/exe", "quarvel_bench", argument.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must give up its own write end, or read() would never report the end of the pipe.
  close(channel[1]);
  char reply[64] = {};
  size_t got = 0;
  // Collects at most 63 bytes, so the zero-filled buffer keeps its terminator for strtol().
  for (ssize_t n = 1; n > 0 && got + 1 < sizeof(reply); got += static_cast<size_t>(n)) {
    n = read(channel[0], reply + got, sizeof(reply) - 1 - got);
    if (n <= 0) break;
  }
  close(channel[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::strtol(reply, nullptr, 10);
}

int runWalkChild(const char* argument) {
  // "{walk}:{events}:{path}"
  char* end = nullptr;
  const long walk = std::strtol(argument, &end, 10);
  if (end == nullptr || *end != ':') return 2;
  const unsigned long events = std::strtoul(end + 1, &end, 10);
  if (end == nullptr || *end != ':') return 2;
  const std::string path = end + 1;
  size_t walked = 0;
  switch (static_cast<MeasuredWalk>(walk)) {
    case MeasuredWalk::kUnbuffered:
    case MeasuredWalk::kBuffered:
      walked = walkFile(path, events, walk == static_cast<long>(MeasuredWalk::kBuffered),
                        Traces::kTakeAndSum)
                   .events;
      break;
    case MeasuredWalk::kRunObjects:
      walked = walkRun(path, Traces::kTakeAndSum).events;
      break;
    case MeasuredWalk::kStreamingReference: {
      std::vector<unsigned char> event;
      std::vector<uint16_t> scratch;
      walked = streamEveryTrace(path, &event, &scratch).events;
      break;
    }
  }
  // The streaming reference walks the whole file regardless of `events`, so this also rejects a
  // count that does not match the file.
  if (walked != events) return 1;
  std::printf("%ld\n", ownPeakKiB());
  return 0;
}

}  // namespace bench
