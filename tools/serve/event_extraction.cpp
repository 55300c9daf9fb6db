#include "tools/serve/event_extraction.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "run/run.h"

extern char** environ;

namespace quarvel_serve {

namespace {

std::string numberList(const std::set<long>& numbers) {
  std::string text;
  for (long number : numbers) text += (text.empty() ? "" : ",") + std::to_string(number);
  return text;
}

std::string lastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

// `text` without `prefix` at its start: the tool's name and the input's
// path lead the extraction's lines, and the page names the file itself.
std::string withoutPrefix(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

// The extraction children running, known until they have been waited for, so
// that a stop never signals a process identifier given again.
std::mutex childrenLock;
std::set<pid_t> children;
bool stopping = false;

void endChild(pid_t child) {
  kill(child, SIGTERM);
  // One stopped, by a debugger or Ctrl-Z, takes the request when it goes on.
  kill(child, SIGCONT);
}

}  // namespace

void stopExtractions() {
  std::lock_guard<std::mutex> hold(childrenLock);
  stopping = true;
  for (pid_t child : children) endChild(child);
}

ExtractedFile::~ExtractedFile() {
  if (!path_.empty()) unlink(path_.c_str());
  if (!directory_.empty()) {
    unlink((directory_ + "/errors").c_str());
    rmdir(directory_.c_str());
  }
}

bool ExtractedFile::make(const std::string& input, const std::set<long>& positions,
                         std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quarvel-serve-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    error = std::string("cannot make a temporary directory: ") + std::strerror(errno);
    return false;
  }
  directory_ = name.data();
  path_ = directory_ + "/selection";
  const std::string errors = directory_ + "/errors";

  std::vector<std::string> words = {
      "quarvel", "extract", input, "-o", path_, "--indexes", numberList(positions)};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child starts as from a shell: the server's threads have the stop
  // signals blocked, and a broken pipe ignored, which it would inherit.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  int spawned = 0;
  {
    std::lock_guard<std::mutex> hold(childrenLock);
    spawned = posix_spawn(&child, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    if (spawned == 0) {
      children.insert(child);
      if (stopping) endChild(child);
    }
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    error = std::string("cannot start the extraction: ") + std::strerror(spawned);
    return false;
  }
  // Waited for without being reaped first, so that the identifier is not
  // given again while it is still among the children.
  siginfo_t ended;
  while (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> hold(childrenLock);
    children.erase(child);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = withoutPrefix(withoutPrefix(lastLine(errors), "quarvel: "), input + ": ");
    if (error.empty()) error = "the extraction failed";
    return false;
  }
  return true;
}

bool ExtractedFile::holds(const std::vector<std::pair<long, EventEntry>>& expected,
                          std::string& error) const {
  quarvel::Run run;
  quarvel::EventView event;
  const bool opened = static_cast<bool>(run.open(path_));
  for (const auto& [position, entry] : expected) {
    if (!opened || !run.next(&event) || event.eventId() != entry.eventId ||
        event.length() != entry.length) {
      error = "the file has changed since it was indexed: event " + std::to_string(position) +
              " is no longer where it was";
      return false;
    }
  }
  return true;
}

}  // namespace quarvel_serve
