#include "event_chain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "library_call.h"
#include "reader/kovo_format.h"
#include "run/regular_file.h"

namespace quarvel_python {

EventChain::EventChain(const std::string& path) : path_(path) {
  const quarvel::InputFileCheck check = quarvel::checkRegularFile(path);
  if (!check) throw QuarvelError(path + ": " + check.message);
  descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (descriptor_ < 0 || fstat(descriptor_, &status) != 0) {
    const std::string reason = std::strerror(errno);
    if (descriptor_ >= 0) ::close(descriptor_);
    throw QuarvelError(path + ": " + reason);
  }
  size_ = status.st_size;
}

EventChain::~EventChain() { ::close(descriptor_); }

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
  const ssize_t got = pread(descriptor_, &length, sizeof(length), offset);
  if (got != static_cast<ssize_t>(sizeof(length))) {
    link.broken = where + " cannot be read: " +
                  (got < 0 ? std::string(std::strerror(errno)) : std::string("short read"));
    return link;
  }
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
  ChainLink link = linkAt(KOVO_FILE_HEADER_BYTES, 0);
  while (link.offset < start && link.offset < size_ && link.broken.empty()) link = next(link);
  return link;
}

ChainLink EventChain::next(const ChainLink& link) const {
  return linkAt(link.offset + link.length, link.index + 1);
}

}  // namespace quarvel_python
