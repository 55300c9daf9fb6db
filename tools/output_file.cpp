#include "tools/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "run/regular_file.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

constexpr const char* kMarker = ".quarvel-tmp-";

// The temporary of the file being written, for the signal handler: an
// interrupt removes it before the process ends.
char pendingTemporary[4096];

void removePendingAndReraise(int signal) {
  if (pendingTemporary[0] != '\0') unlink(pendingTemporary);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void watchInterrupts(const std::string& temporary) {
  if (temporary.size() >= sizeof(pendingTemporary)) return;
  std::memcpy(pendingTemporary, temporary.c_str(), temporary.size() + 1);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    // A signal ignored by whoever started the tool stays ignored.
    if (action.sa_handler == SIG_IGN) continue;
    action.sa_handler = removePendingAndReraise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
  }
}

void forgetInterrupts() { pendingTemporary[0] = '\0'; }

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A symbolic link as the target: the file it points to is replaced, not the
// link, or made when it does not exist yet.
std::string resolvedTarget(const std::string& target) {
  if (char* real = realpath(target.c_str(), nullptr)) {
    std::string resolved(real);
    std::free(real);
    return resolved;
  }
  // As many links as the system itself follows in one path.
  constexpr int kMostLinks = 40;
  std::string path = target;
  for (int link = 0; link < kMostLinks; ++link) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::vector<char> named(PATH_MAX);
    const ssize_t length = readlink(path.c_str(), named.data(), named.size());
    if (length <= 0 || static_cast<size_t>(length) >= named.size()) return path;
    const std::string next(named.data(), static_cast<size_t>(length));
    path = next[0] == '/' ? next : directoryOf(path) + "/" + next;
  }
  return path;
}

// Removes temporaries of `name` in `directory` whose process is gone.
void removeLeftovers(const std::string& directory, const std::string& name) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  const std::string prefix = "." + name + kMarker;
  while (const dirent* entry = readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::strtol(entryName.c_str() + prefix.size(), nullptr, 10);
    if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
      unlink((directory + "/" + entryName).c_str());
    }
  }
  closedir(dir);
}

bool syncPath(const std::string& path, int flags) {
  const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool synced = fsync(descriptor) == 0;
  const int error = errno;
  close(descriptor);
  errno = error;
  return synced;
}

}  // namespace

bool refuseInputAsOutput(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat written;
  if (stat(output.c_str(), &written) != 0) return false;
  for (const std::string& input : inputs) {
    struct stat read;
    if (stat(input.c_str(), &read) == 0 && read.st_dev == written.st_dev &&
        read.st_ino == written.st_ino) {
      reportError(output, "is the input file; give another output");
      return true;
    }
  }
  return false;
}

bool isOutputTemporaryName(const std::string& name) {
  return name.size() > 1 && name[0] == '.' && name.find(kMarker) != std::string::npos;
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& target, bool streamsAllowed) {
  discard();
  error_.clear();
  direct_ = false;
  target_ = target;
  struct stat info;
  const bool exists = stat(target.c_str(), &info) == 0;
  if (!exists && errno == ELOOP) {
    // Links that lead round in a loop name no file to write; they stay.
    error_ = std::strerror(ELOOP);
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    if (streamsAllowed && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
      direct_ = true;
      temporary_ = target;
      return true;
    }
    // The same words as for an input that is not a regular file.
    error_ = quarvel::checkRegularFile(target).message;
    return false;
  }
  const std::string resolved = resolvedTarget(target);
  const std::string directory = directoryOf(resolved);
  const std::string name = nameOf(resolved);
  removeLeftovers(directory, name);

  std::random_device entropy;
  const std::string prefix = directory + "/." + name + kMarker + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = prefix + std::to_string(entropy() % 1000000000u);
    // The mode a new file would get; an existing target's mode is kept.
    const mode_t mode = stat(resolved.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0666;
    // An interrupt between the creation and the handler's knowing of the
    // temporary would leave it behind: both happen with interrupts held.
    sigset_t interrupts;
    sigset_t previous;
    sigemptyset(&interrupts);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal);
    sigprocmask(SIG_BLOCK, &interrupts, &previous);
    const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    const int openError = errno;
    if (descriptor >= 0) watchInterrupts(candidate);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = openError;
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      error_ = std::string("cannot create: ") + std::strerror(errno);
      return false;
    }
    if (mode != 0666) fchmod(descriptor, mode);
    close(descriptor);
    temporary_ = candidate;
    resolvedTarget_ = resolved;
    return true;
  }
  error_ = "cannot create: no free temporary name";
  return false;
}

bool OutputFile::commit() {
  if (temporary_.empty()) {
    if (error_.empty()) error_ = "nothing to write";
    return false;
  }
  if (direct_) {
    temporary_.clear();
    return true;
  }
  if (!syncPath(temporary_, O_RDONLY)) {
    error_ = std::strerror(errno);
    discard();
    return false;
  }
  if (std::rename(temporary_.c_str(), resolvedTarget_.c_str()) != 0) {
    error_ = std::string("cannot replace it: ") + std::strerror(errno);
    discard();
    return false;
  }
  forgetInterrupts();
  temporary_.clear();
  // The rename itself reaches the disk with the directory.
  syncPath(directoryOf(resolvedTarget_), O_RDONLY | O_DIRECTORY);
  return true;
}

void OutputFile::discard() {
  if (temporary_.empty()) return;
  if (direct_) {
    temporary_.clear();
    return;
  }
  forgetInterrupts();
  unlink(temporary_.c_str());
  temporary_.clear();
}

std::string OutputFile::naming(std::string text) const {
  if (temporary_.empty() || direct_) return text;
  for (size_t at = text.find(temporary_); at != std::string::npos;
       at = text.find(temporary_, at + target_.size())) {
    text.replace(at, temporary_.size(), target_);
  }
  return text;
}

}  // namespace quarvel_tool
