// One run file read through the library's single reader: opening with the
// checks that tell a run file from anything else, and a forward walk over
// its events that tells the clean end of the file from an event that cannot
// be read. At most one RunFile may be open at a time.
//
// The file is read with the standard I/O functions, so that the positions
// the reader reports are file offsets.
#ifndef QUARVEL_TOOLS_RUN_FILE_H
#define QUARVEL_TOOLS_RUN_FILE_H

#include <cstdint>
#include <memory>
#include <string>

#include "tools/progress_bar.h"

namespace quarvel_tool {

// The checks made before a file is read as a run: a regular file, at least as
// long as a file header. Empty, with `size` set, when it passes; else why not.
std::string runInputProblem(const std::string& path, uint64_t& size);

class RunFile {
 public:
  // `resultsWhileWalking`: the caller writes results during the walk (see
  // ProgressBar).
  explicit RunFile(bool resultsWhileWalking = false);
  ~RunFile();
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  // Opens `path`, reads its file header and first event. False, with error()
  // saying why, when the file is missing or unreadable, is not a run file, or
  // (unless `firstEventNeeded` is false) its first event cannot be read.
  bool open(const std::string& path, bool firstEventNeeded = true);
  // Closes the file; done by the destructor as well.
  void close();

  // Moves to the next event, the first one on the first call. False at the end
  // of the file (error() empty) or when the next event cannot be read
  // (error() says where).
  bool next();
  // Walks on to the first event whose identifier is `id`. False, with error()
  // set, when no later event has it or the walk fails.
  bool findEvent(int id);
  // Instead of next(): reads the event that begins at byte `offset`, which
  // another walk has found, as the current event. False when it cannot be
  // read there.
  bool readEventAt(long offset);
  // Selects the first station block of the current event whose station
  // identifier is `lsid`. False, with error() naming the event, when there is
  // none.
  bool selectStation(int lsid);

  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  uint64_t size() const { return size_; }
  int eventsRead() const { return eventsRead_; }
  // File offset of the event that could not be read; 0 unless next() or
  // open() failed on one.
  long failedAt() const { return failedAt_; }
  // File offsets of the current event and of the byte after it.
  long eventBegin() const;
  long eventEnd() const;

 private:
  bool fail(const std::string& what);
  bool readFailure(long position);

  std::string path_;
  std::string error_;
  uint64_t size_ = 0;
  int eventsRead_ = 0;
  int lastEventId_ = 0;
  long failedAt_ = 0;
  bool open_ = false;
  bool started_ = false;
  bool ended_ = false;
  bool resultsWhileWalking_;
  std::unique_ptr<ProgressBar> progress_;
};

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_RUN_FILE_H
