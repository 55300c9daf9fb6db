/*
 * Follows the length fields of a file's events to find where each one begins, with one four-byte
 * read for each event. A search begins at the closest remembered link at or before the wanted byte
 * and steps forward from there, looking for the next intact event where a link is broken. Links at
 * every 64th index and links found after damage go into a table shared by the whole process under
 * a mutex, so another chain on the same unchanged file can start close to its target.
 */
#include "event_chain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "format/kovo_format.h"
#include "library_call.h"
#include "run/regular_file.h"
#include "run/run.h"

namespace quarvel_python {

namespace {

constexpr int64_t kRememberEvery = 64;  // events between remembered links
constexpr size_t kFilesRemembered = 64;

// Offset -> index of remembered links, for each file identity.
struct RememberedChains {
  std::mutex mutex;
  std::map<std::string, std::map<int64_t, int64_t>> files;
};

// A static inside the function is built on first use, and the language makes that first use safe
// between threads.
RememberedChains& remembered() {
  static RememberedChains chains;
  return chains;
}

}  // namespace

EventChain::EventChain(const std::string& path) : path_(path) {
  const quarvel::InputFileCheck check = quarvel::checkRegularFile(path);
  if (!check) throw QuarvelError(path + ": " + check.message);
  descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (descriptor_ < 0 || fstat(descriptor_, &status) != 0) {
    // The text is taken before close, which may change errno. The destructor does not run when a
    // constructor throws, so an open descriptor is closed here.
    const std::string reason = std::strerror(errno);
    if (descriptor_ >= 0) ::close(descriptor_);
    throw QuarvelError(path + ": " + reason);
  }
  size_ = status.st_size;
  // Size and modification time belong to the key, so a file rewritten under the same name does not
  // pick up links of its former contents.
  identity_ = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
              std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
              std::to_string(status.st_mtim.tv_nsec) + ":" + path;
}

EventChain::~EventChain() { ::close(descriptor_); }

// Damage is reported in `broken`, not thrown. At or past the end the link is unbroken with length
// 0. In a file of 100000 bytes, an event at 90000 with a length field of 20000 is broken, since
// only 10000 bytes are left.
ChainLink EventChain::linkAt(int64_t offset, int64_t index) const {
  ChainLink link;
  link.offset = offset;
  link.index = index;
  if (offset >= size_) return link;
  const int64_t left = size_ - offset;
  const std::string where = path_ + ": the event at byte " + std::to_string(offset);
  if (left < KOVO_EVENT_HEADER_BYTES) {
    link.broken = path_ + ": the file ends inside the event header at byte " +
                  std::to_string(offset) + ", " + std::to_string(left) + " bytes before its end";
    return link;
  }
  int32_t length = 0;
  // pread leaves the descriptor's position alone, so reads at different offsets do not disturb
  // each other.
  const ssize_t got = pread(descriptor_, &length, sizeof(length), offset);
  if (got != static_cast<ssize_t>(sizeof(length))) {
    link.broken = where + " cannot be read: " +
                  (got < 0 ? std::string(std::strerror(errno)) : std::string("short read"));
    return link;
  }
  // Stored before the checks, so a broken link may carry a length that must not be used to step
  // on.
  link.length = length;
  if (length < KOVO_EVENT_HEADER_BYTES) {
    link.broken = where + " gives a length of " + std::to_string(length) +
                  " bytes, less than its header of " + std::to_string(KOVO_EVENT_HEADER_BYTES);
  } else if (length > left) {
    link.broken = where + " gives a length of " + std::to_string(length) + " bytes, but only " +
                  std::to_string(left) + " are left in the file";
  }
  return link;
}

ChainLink EventChain::firstFrom(int64_t start) const {
  int64_t offset = KOVO_FILE_HEADER_BYTES;
  int64_t index = 0;
  {
    RememberedChains& chains = remembered();
    const std::lock_guard<std::mutex> lock(chains.mutex);
    auto file = chains.files.find(identity_);
    if (file != chains.files.end()) {
      // The last remembered link at or before `start`.
      auto after = file->second.upper_bound(start);
      // With links remembered at 5000 (index 64) and 9000 (index 128), a start of 7000 finds 9000
      // and steps back to 5000. With none at or before the start, the walk begins behind the file
      // header.
      if (after != file->second.begin()) {
        offset = std::prev(after)->first;
        index = std::prev(after)->second;
      }
    }
  }
  ChainLink link = linkAt(offset, index);
  // The mutex is free again here, as next and resumeAfter may lock it in remember. Each pass moves
  // forward by a whole event or past the damage, so the loop ends.
  while (link.offset < start && link.offset < size_) {
    link = link.broken.empty() ? next(link) : resumeAfter(link);
  }
  return link;
}

ChainLink EventChain::resumeAfter(const ChainLink& link) const {
  // The next byte after the damage where an intact event starts, as the run
  // objects' resync finds it; the damaged bytes count as one event.
  quarvel::RunOptions options;
  options.resync = true;
  // One byte on, or the search could settle on the broken place again.
  options.begin = static_cast<uint64_t>(link.offset) + 1;
  quarvel::Run run;
  quarvel::EventView event;
  ChainLink resumed;
  resumed.offset = size_;
  resumed.index = link.index + 1;
  if (run.open(path_, options) && run.next(&event)) {
    resumed = linkAt(static_cast<int64_t>(event.offset()), link.index + 1);
  } else if (run.status().code() == quarvel::RunCode::kTruncated) {
    // An event cut by the end of the file: reported from its own first byte.
    resumed = linkAt(static_cast<int64_t>(run.status().offset()), link.index + 1);
  }
  // Kept whatever its index, since finding it again would repeat the search.
  if (resumed.broken.empty() && resumed.offset < size_) remember(resumed);
  return resumed;
}

// `link` must be unbroken and before the end: a length of 0 would give the same offset again under
// a higher index.
ChainLink EventChain::next(const ChainLink& link) const {
  ChainLink following = linkAt(link.offset + link.length, link.index + 1);
  if (following.index % kRememberEvery == 0 && following.broken.empty()) remember(following);
  return following;
}

void EventChain::remember(const ChainLink& link) const {
  RememberedChains& chains = remembered();
  const std::lock_guard<std::mutex> lock(chains.mutex);
  // Only a file not yet in the table can trigger the clearing; one already there goes on adding
  // links.
  if (chains.files.size() >= kFilesRemembered && chains.files.count(identity_) == 0) {
    chains.files.clear();  // a long session of many files: start afresh
  }
  chains.files[identity_].emplace(link.offset, link.index);
}

}  // namespace quarvel_python
