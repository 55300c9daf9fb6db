// Where the events of a file begin, found by following the events' length
// fields from the first event without reading anything else. This lets a
// reader start at the first event of any byte range of a big file, so that
// the ranges of one file can be read in parallel and each event falls into
// the one range it begins in. Where the lengths break off, the chain resumes
// where the run objects' resync finds the next intact event. Damage is owned
// by the range it begins in.
#ifndef QUARVEL_PYTHON_EVENT_CHAIN_H
#define QUARVEL_PYTHON_EVENT_CHAIN_H

#include <cstdint>
#include <string>

namespace quarvel_python {

// The links found before are remembered for each file (by its identity, size
// and modification time) at every few events, so that the ranges of a file
// read one after another in a process follow each length field about once.

// An event in the chain: where it begins, its position in the file from 0 and
// the bytes its length field gives it. `broken` says why no event can begin
// at `offset` (a length below the event header, past the end of the file, a
// header cut by the end); the chain ends there.
struct ChainLink {
  int64_t offset = 0;
  int64_t index = 0;
  int64_t length = 0;
  std::string broken;
};

class EventChain {
 public:
  // Opens `path` for the length fields alone; throws QuarvelError when it
  // cannot be opened.
  explicit EventChain(const std::string& path);
  ~EventChain();
  EventChain(const EventChain&) = delete;
  EventChain& operator=(const EventChain&) = delete;

  int64_t size() const { return size_; }
  // The first event that begins at `start` or after it, or the link where
  // the chain breaks before it; `offset` is the file's size past the last event.
  ChainLink firstFrom(int64_t start) const;
  // The event after `link`.
  ChainLink next(const ChainLink& link) const;
  // Where the events go on after the broken `link`: at the next byte where an
  // intact event starts, or at the end of the file.
  ChainLink resumeAfter(const ChainLink& link) const;

 private:
  ChainLink linkAt(int64_t offset, int64_t index) const;
  void remember(const ChainLink& link) const;

  std::string path_;
  int descriptor_ = -1;
  int64_t size_ = 0;
  std::string identity_;  // device, inode, size and modification time
};

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_EVENT_CHAIN_H
