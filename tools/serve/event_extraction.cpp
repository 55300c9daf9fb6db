#include "tools/serve/event_extraction.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

}  // namespace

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
  pid_t child = 0;
  const int spawned =
      posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    error = std::string("cannot start the extraction: ") + std::strerror(spawned);
    return false;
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
