// Run objects: a run file (or a run held in memory) read event by event into
// views, beside the reader's one global file. Any number of runs may be open
// at once, each used from one thread at a time; nothing is shared between
// them. Failures are values (Status); nothing throws or writes to the log
// streams.
//
//   quarvel::Run run;
//   if (quarvel::Status s = run.open(path); !s) { std::cerr << s.message() << "\n"; return 1; }
//   quarvel::EventView event;
//   while (run.next(&event)) {
//     for (quarvel::BlockView block : event) { ... block.trace(1, samples, capacity) ... }
//   }
//   if (run.status().code() != quarvel::RunCode::kEnd) std::cerr << run.status().message() << "\n";
//
// A walk takes every readable event: its event header lies within the
// format's bounds (at most 200 blocks), every block is at least its 14 fixed
// words long, has info and ADC sizes from 0 to 65536 words that fill exactly
// its `length`, and the blocks follow one another to exactly where the
// event's length says. These are the events the reader reads. A readable
// event is also intact when every block is of known hardware and its
// header_length agrees with its length, channels, trace length and
// resolution; EventView::intact() and consistent() tell, and a block of
// unknown hardware has no thresholds and no samples. Iteration stops at the
// first event that is not readable, with kDamaged, or kTruncated when the
// file simply ends inside it (a run still being written); a later next()
// looks again, so a growing file yields its new events. With
// RunOptions::resync the iteration instead resumes at the next byte where an
// intact event starts, and records each skipped byte range: past damage only
// the strict rule tells an event from garbage, so the readable events that
// are not intact in such a range are skipped with it. An event without
// station blocks, whose 44 bytes say little, is resumed at only when an
// intact event or the end of the file follows it.
#ifndef QUARVEL_RUN_RUN_H
#define QUARVEL_RUN_RUN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/kovo_format.h"
#include "logging/export.h"
#include "run/status.h"
#include "run/views.h"

namespace quarvel {

struct RunOptions {
  // Skip damaged bytes instead of stopping at them.
  bool resync = false;
  // Only the events that begin in [begin, end). A begin past the first event
  // starts at the first byte at or after it where a resync would resume (an
  // intact event). The walk goes on past `end` for as long as the events it
  // meets are not ones a resync would resume at: the readable events after
  // the range that are not intact, and damage right after it, belong to the
  // range before them. Byte-range partitions of one file with resync
  // therefore yield its events and skipped ranges exactly once.
  uint64_t begin = 0;
  uint64_t end = UINT64_MAX;
  // `begin` is where an event begins that a walk has found (an
  // EventView::offset(), or position() after an event): the walk starts
  // there without looking for an intact event, and takes a readable one.
  bool beginAtEvent = false;
};

// Bytes [begin, end) of the file skipped by resync: no intact event begins
// in them, and the first of them is no readable event; `reason` says why.
struct SkippedRange {
  uint64_t begin;
  uint64_t end;
  std::string reason;
};

class QUARVEL_API Run {
 public:
  Run();
  ~Run();
  Run(Run&& other) noexcept;
  Run& operator=(Run&& other) noexcept;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Opens a regular file; a directory, FIFO, device or socket is refused
  // (kNotRegular) without reading from it. Closes whatever was open before.
  Status open(const std::string& path, const RunOptions& options = {});
  // A run held in memory; the caller keeps the bytes alive and unchanged
  // while the Run uses them. `name` stands for the file in messages.
  Status openMemory(const void* data, size_t size, const std::string& name,
                    const RunOptions& options = {});
  void close();
  bool isOpen() const;
  const std::string& name() const;

  // The 40-byte file header; false while the file is shorter than that.
  bool fileHeader(kovo::kovo_file_header* header) const;

  // The next event of the run into *event; false when there is none, with
  // status() saying why (kEnd at the end of the file or range).
  bool next(EventView* event);
  // Back to the first event of the range; forgets the skipped ranges.
  void rewind();
  // Why the last next() gave false, or success after one that gave true.
  const Status& status() const;
  // Every byte range skipped by resync so far, in file order.
  const std::vector<SkippedRange>& skipped() const;
  // Where the next event is looked for.
  uint64_t position() const;

 private:
  run_detail::RunState* state_;
};

}  // namespace quarvel

#endif  // QUARVEL_RUN_RUN_H
