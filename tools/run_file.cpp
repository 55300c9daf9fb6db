/*
 * Walks the events of one run file on top of a reader that keeps its current file, event and
 * positions in globals. open() checks the file and has the reader load the header and first event;
 * next() hands out that loaded event before it asks for more. Before each further step the
 * reader's offset is compared with the file size to tell a clean end from damage. A failure is
 * kept in error_, which stops next() until another open(). Since the globals are shared, opening a
 * second RunFile would disturb the first.
 */
#include "tools/run_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inputs/run_file_check.h"
#include "reader/quarvel.h"
#include "run/regular_file.h"
#include "tools/base_name.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

std::string runInputProblem(const std::string& path, uint64_t& size) {
  const quarvel::InputFileCheck check = quarvel::checkRegularFile(path);
  if (!check) return check.message;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  size = static_cast<uint64_t>(info.st_size);
  return quarvel::inputs::shortFileProblem(size);
}

RunFile::RunFile(bool resultsWhileWalking) : resultsWhileWalking_(resultsWhileWalking) {}

RunFile::~RunFile() { close(); }

bool RunFile::fail(const std::string& what) {
  error_ = what;
  if (progress_) progress_->finish();
  return false;
}

bool RunFile::open(const std::string& path, bool firstEventNeeded) {
  close();
  path_ = path;
  error_.clear();
  eventsRead_ = 0;
  failedAt_ = 0;
  started_ = false;
  ended_ = false;

  if (const std::string problem = runInputProblem(path, size_); !problem.empty()) {
    return fail(problem);
  }

  autoRead = true;
  setQuarvelBufferedRead(false);
  if (!openKovoEventFile(path.c_str())) {
    // open_ is still false here, so close() would not release the reader; it is done by hand.
    closeKovoEventFile();
    return fail("cannot read the file header");
  }
  // open_ stays true on the failures from here on, so close() or the destructor still closes the
  // reader's file, while error_ keeps next() from walking.
  open_ = true;
  if (const std::string problem = quarvel::inputs::headerLengthProblem(getKovoFileHeaderLength());
      !problem.empty()) {
    return fail(problem);
  }
  if (firstEventNeeded && size_ > static_cast<uint64_t>(KOVO_FILE_HEADER_BYTES) && !actEventRead) {
    return readFailure(KOVO_FILE_HEADER_BYTES);
  }
  progress_ = std::make_unique<ProgressBar>(baseName(path), size_, resultsWhileWalking_);
  return true;
}

void RunFile::close() {
  if (progress_) progress_->finish();
  progress_.reset();
  if (open_) closeKovoEventFile();
  open_ = false;
}

bool RunFile::readFailure(long position) {
  failedAt_ = position;
  std::string where = "cannot read the event at byte " + std::to_string(position);
  if (eventsRead_ > 0) where += " (after event " + std::to_string(lastEventId_) + ")";
  return fail(where + ": the file is truncated or corrupted");
}

bool RunFile::next() {
  if (!open_ || ended_ || !error_.empty()) return false;
  // Results that cannot reach the reader are not worth the rest of the walk;
  // the failed write is reported when the tool ends.
  if (resultsWhileWalking_ && standardOutputFailed()) return false;
  if (!started_) {
    started_ = true;
    // The open has read the first event already, when there is one.
    if (size_ == static_cast<uint64_t>(KOVO_FILE_HEADER_BYTES)) {
      ended_ = true;
      if (progress_) progress_->finish();
      return false;
    }
  } else {
    const long end = nextEventBeginPos;
    // The next event would begin exactly at the file size: a file of 1000 bytes whose last event
    // ends at 1000 is complete, while at any other offset the reader must find another event.
    if (end >= 0 && static_cast<uint64_t>(end) == size_) {
      // Asking the reader for more would only make it report the end of the
      // file as a failure.
      ended_ = true;
      if (progress_) progress_->finish();
      return false;
    }
    if (getNextKovoEvent() == nullptr || !actEventRead) {
      ended_ = true;
      return readFailure(end);
    }
  }
  ++eventsRead_;
  lastEventId_ = getKovoEventEventId();
  if (progress_) progress_->update(static_cast<uint64_t>(nextEventBeginPos));
  return true;
}

bool RunFile::findEvent(int id) {
  while (next()) {
    if (getKovoEventEventId() != id) continue;
    // The walk is over; what follows is output.
    if (progress_) progress_->finish();
    return true;
  }
  // next() also returns false on a read error, whose message must not be replaced by this one.
  if (error_.empty()) error_ = "no event with identifier " + std::to_string(id);
  return false;
}

// Leaves the counters of next() alone. The final comparison of offsets rejects an event that the
// reader found somewhere other than at `offset`.
bool RunFile::readEventAt(long offset) {
  if (!open_) return false;
  // Unbuffered, the reader reads on from where the file is.
  return fseekfunc(eventFile, offset, SEEK_SET) == 0 && getNextKovoEvent() != nullptr &&
         actEventRead && actEventBeginPos == offset;
}

bool RunFile::selectStation(int lsid) {
  for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
       block = getKovoEventNextLsData()) {
    // The first match stays the reader's current block, which is how the choice reaches the
    // caller.
    if (lsIdStation(block->LS_id) == lsid) return true;
  }
  error_ =
      "event " + std::to_string(getKovoEventEventId()) + " has no station " + std::to_string(lsid);
  return false;
}

long RunFile::eventBegin() const { return actEventBeginPos; }

long RunFile::eventEnd() const { return nextEventBeginPos; }

}  // namespace quarvel_tool
