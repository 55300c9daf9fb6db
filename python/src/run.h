// One open event file, as Python's quarvel.Run. Any number of Runs may be
// open; the library's one reader is with one of them at a time and moves to
// another when that one is opened or starts a walk. The run it leaves keeps
// its header and names; its events are left (StaleEventError) and a walk
// under way ends with an error saying where the reader went, while a new
// walk takes the reader back.
#ifndef QUARVEL_PYTHON_RUN_H
#define QUARVEL_PYTHON_RUN_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/kovo_format.h"

namespace quarvel_python {

class Run {
 public:
  // Opens `path` with the library (header and first event read at once).
  // With `recover`, the run is scanned first: its walks visit the intact
  // events only, past every damaged byte range (see damage()).
  Run(std::string path, bool buffered, bool recover = false);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Closes the file; nothing happens for a closed run.
  void close();
  bool closed() const { return !open_; }
  const std::string& path() const { return path_; }
  bool buffered() const { return buffered_; }
  const kovo::kovo_file_header& header() const { return header_; }
  // Run and file number from the file name; none when the name does not follow
  // the DAQ's convention.
  std::optional<int> runNumber() const { return runNumber_; }
  std::optional<int> fileNumber() const { return fileNumber_; }

  // Starts a new walk over the events; earlier walks are superseded by it.
  uint64_t startWalk();
  // Throws unless the run is open and `walk` is its latest walk.
  void requireWalk(uint64_t walk) const;
  // Makes the first event current; false for a file without events.
  bool moveToFirst();
  // Makes the next event current; false at the end of the file. Throws with
  // the library's lines when the file goes on but the event cannot be read.
  bool moveToNext();
  // Position of the current event in the file, from 0.
  int64_t eventIndex() const { return eventIndex_; }
  // Makes the event that begins at byte `offset` current, as the file's event
  // number `index` (from 0). Throws with the library's lines when no event
  // can be read there. Unbuffered runs only: the buffer cannot seek far.
  void moveToOffset(int64_t offset, int64_t index);
  // The byte just after the current event.
  int64_t eventEnd() const;

  bool recover() const { return recover_; }
  // The byte ranges a recovering run skips: begin, end and why.
  struct Damage {
    uint64_t begin;
    uint64_t end;
    std::string reason;
  };
  const std::vector<Damage>& damage() const { return damage_; }

 private:
  void openFile();
  void requireOpen() const;
  // Moves the reader to this run's file, from whichever run has it.
  void takeReader();
  // Closes the reader's file for the run `to`, which takes it.
  void leaveReader(const std::string& to);
  // The library's end-of-file lines after the last complete event.
  bool atCleanEnd(const std::string& lines) const;

  std::string path_;
  bool buffered_;
  bool recover_ = false;
  std::vector<int64_t> intactOffsets_;  // of a recovering run's events, in order
  std::vector<Damage> damage_;
  bool open_ = false;         // not closed by the user
  bool holdsReader_ = false;  // the library's reader is on this file
  std::string readerLeftFor_;
  kovo::kovo_file_header header_{};
  std::optional<int> runNumber_;
  std::optional<int> fileNumber_;
  uint64_t walk_ = 0;
  bool firstIsCurrent_ = false;  // the first event is current, nothing moved since
  bool hasEvents_ = false;
  std::string firstEventError_;  // why the first event could not be read
  bool atEnd_ = false;
  int64_t eventIndex_ = 0;
};

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_RUN_H
