#include "run.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "inputs/run_file_check.h"
#include "library_call.h"
#include "reader/quarvel.h"
#include "reader_session.h"
#include "run/damage_scan.h"
#include "run/regular_file.h"

namespace quarvel_python {

namespace {

constexpr const char* kEndOfFileLine = "quarvel - readKovoEventHeader() - reached end of file";

long long openFileSize() {
  struct stat status {};
  if (eventFile == nullptr || fstat(fileno(eventFile), &status) != 0) return -1;
  return static_cast<long long>(status.st_size);
}

}  // namespace

Run::Run(std::string path, bool buffered, bool recover)
    : path_(std::move(path)), buffered_(buffered), recover_(recover) {
  if (recover_) {
    // Events are visited by their offsets, which buffered reading cannot seek to.
    if (buffered_) throw QuarvelError(path_ + ": recover=True reads unbuffered only");
    quarvel::DamageScan scan;
    std::string error;
    if (!quarvel::scanRun(path_, scan, error)) throw QuarvelError(path_ + ": " + error);
    for (const quarvel::IntactEvent& event : scan.events) {
      intactOffsets_.push_back(static_cast<int64_t>(event.offset));
    }
    for (const quarvel::DamagedRange& range : scan.damaged) {
      damage_.push_back({range.begin, range.end, quarvel::describeRange(range)});
    }
  }
  takeReader();

  LibraryCall call;  // the name functions report names off the convention
  const std::string name = std::filesystem::path(path_).filename().string();
  if (validateKovoFileName(name.c_str())) {
    const int run = extractRunIdFileNoFromFilename(name.c_str());
    const int file = extractFileIdFileNoFromFilename(name.c_str());
    if (run > 0) runNumber_ = run;
    if (file > 0) fileNumber_ = file;
  }
}

Run::~Run() { close(); }

void Run::takeReader() {
  ReaderSession& session = readerSession();
  if (session.owner != nullptr && session.owner != this) session.owner->leaveReader(path_);
  openFile();
}

void Run::leaveReader(const std::string& to) {
  LibraryCall call;
  closeKovoEventFile();
  holdsReader_ = false;
  readerLeftFor_ = to;
  ++walk_;  // a walk under way cannot go on
  ++readerSession().generation;
  readerSession().owner = nullptr;
}

void Run::openFile() {
  // The reader's own open says only that it failed, and would read a FIFO or
  // a device without end.
  const quarvel::InputFileCheck check = quarvel::checkRegularFile(path_);
  if (!check) throw QuarvelError(path_ + ": " + check.message);
  // What the tool refuses as no run file, by the same checks.
  struct stat status {};
  if (stat(path_.c_str(), &status) == 0) {
    const std::string problem =
        quarvel::inputs::shortFileProblem(static_cast<uint64_t>(status.st_size));
    if (!problem.empty()) throw QuarvelError(path_ + ": " + problem);
  }
  LibraryCall call;
  setQuarvelBufferedRead(buffered_);
  autoRead = true;
  if (!openKovoEventFile(path_.c_str())) {
    closeKovoEventFile();  // a file whose header failed stays open otherwise
    call.fail(path_ + ": cannot read the file header:");
  }
  // A recovering run whose header is damaged is still read when intact
  // events were found in it; a file without any is no run file.
  if (const std::string problem = quarvel::inputs::headerLengthProblem(fileHeader.length);
      !problem.empty() && (!recover_ || intactOffsets_.empty())) {
    closeKovoEventFile();
    throw QuarvelError(path_ + ": " + problem);
  }
  open_ = true;
  holdsReader_ = true;
  readerSession().owner = this;
  ++readerSession().generation;
  header_ = fileHeader;
  firstIsCurrent_ = actEventRead;
  hasEvents_ = actEventRead;
  atEnd_ = false;
  eventIndex_ = 0;
  firstEventError_.clear();
  if (!actEventRead && openFileSize() != KOVO_FILE_HEADER_BYTES) {
    firstEventError_ = path_ + ": cannot read the first event, at byte " +
                       std::to_string(KOVO_FILE_HEADER_BYTES) + ":\n" + call.text();
  }
}

void Run::close() {
  if (!open_) return;
  LibraryCall call;
  if (holdsReader_) closeKovoEventFile();
  open_ = false;
  holdsReader_ = false;
  ReaderSession& session = readerSession();
  if (session.owner == this) session.owner = nullptr;
  ++session.generation;
}

void Run::requireOpen() const {
  if (!open_) throw QuarvelError("the run " + path_ + " is closed");
}

uint64_t Run::startWalk() {
  requireOpen();
  if (!holdsReader_) takeReader();  // the reader comes back to this run's first event
  return ++walk_;
}

void Run::requireWalk(uint64_t walk) const {
  requireOpen();
  if (!holdsReader_) {
    throw QuarvelError("the reader has moved from " + path_ + " to " + readerLeftFor_ +
                       "; a new walk over " + path_ + " reads it again");
  }
  if (walk != walk_) {
    throw QuarvelError("a newer walk over the events of " + path_ +
                       " has moved the reader; this one cannot go on");
  }
}

bool Run::moveToFirst() {
  requireOpen();
  if (recover_) {
    atEnd_ = intactOffsets_.empty();
    if (atEnd_) return false;
    if (!(firstIsCurrent_ && actEventRead && intactOffsets_[0] == KOVO_FILE_HEADER_BYTES)) {
      moveToOffset(intactOffsets_[0], 0);
    }
    return true;
  }
  if (!firstIsCurrent_) {
    // Reopening rather than seeking back: in buffered reading the file's
    // first bytes may have left the buffer, and positions with them.
    ++readerSession().generation;
    LibraryCall call;
    closeKovoEventFile();
    open_ = false;
    holdsReader_ = false;
    readerSession().owner = nullptr;
    openFile();
  }
  if (!firstEventError_.empty()) throw QuarvelError(firstEventError_);
  return hasEvents_;
}

bool Run::moveToNext() {
  requireOpen();
  if (recover_) {
    const size_t next = static_cast<size_t>(eventIndex_) + 1;
    if (atEnd_ || next >= intactOffsets_.size()) {
      atEnd_ = true;
      return false;
    }
    moveToOffset(intactOffsets_[next], static_cast<int64_t>(next));
    return true;
  }
  if (atEnd_ || !hasEvents_) return false;
  LibraryCall call;
  ++readerSession().generation;
  firstIsCurrent_ = false;
  const long position = nextEventBeginPos;
  const int previousId = getKovoEventEventId();
  if (getNextKovoEvent() != nullptr) {
    ++eventIndex_;
    return true;
  }
  const std::string lines = call.text();
  if (atCleanEnd(lines)) {
    atEnd_ = true;
    return false;
  }
  atEnd_ = true;
  const bool headerCut = lines.rfind(kEndOfFileLine, 0) == 0;
  call.fail(path_ + ": cannot read the event at byte " + std::to_string(position) +
            " after event_id " + std::to_string(previousId) +
            (headerCut ? " (the file ends inside its header):" : ":"));
}

void Run::moveToOffset(int64_t offset, int64_t index) {
  requireOpen();
  if (buffered_) throw QuarvelError("the buffered run " + path_ + " cannot move to a byte offset");
  LibraryCall call;
  ++readerSession().generation;
  firstIsCurrent_ = false;
  atEnd_ = true;  // until the event is read
  eventIndex_ = index;
  const std::string event = path_ + ": cannot read the event at byte " + std::to_string(offset);
  // The position is left where the event before ended when walking on.
  if (ftellfunc(eventFile) != offset && fseekfunc(eventFile, offset, SEEK_SET) != 0) {
    call.fail(event + ": the file cannot be positioned there");
  }
  if (getNextKovoEvent() == nullptr) call.fail(event + ":");
  atEnd_ = false;
}

int64_t Run::eventEnd() const { return nextEventBeginPos; }

bool Run::atCleanEnd(const std::string& lines) const {
  // The end is clean when the failed header read consumed no byte after the
  // last complete event; a few bytes of a cut header give the same lines.
  return lines.rfind(kEndOfFileLine, 0) == 0 && ftellfunc(eventFile) == nextEventBeginPos;
}

}  // namespace quarvel_python
