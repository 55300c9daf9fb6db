// One run file read through a run object: opening with the checks that tell
// a run file from anything else, and a forward walk over its events that
// tells the clean end of the file from an event that cannot be read, in the
// same words as the walks on the library's reader (RunFile). Any number may
// be open at once.
#ifndef QUARVEL_TOOLS_RUN_WALK_H
#define QUARVEL_TOOLS_RUN_WALK_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "run/damage_scan.h"
#include "run/run.h"
#include "run/views.h"
#include "tools/progress_bar.h"

namespace quarvel_tool {

class RunWalk {
 public:
  // `resultsWhileWalking`: the caller writes results during the walk (see
  // ProgressBar).
  explicit RunWalk(bool resultsWhileWalking = false);

  // Opens `path` and reads its file header. False, with error() saying why,
  // when the file is missing or unreadable or is not a run file.
  bool open(const std::string& path);

  // Moves to the next event, the first one on the first call. False at the end
  // of the file (error() empty) or when the next event cannot be read
  // (error() says where).
  bool next();
  // Walks on to the first event whose identifier is `id`. False, with error()
  // set, when no later event has it or the walk fails.
  bool findEvent(int id);
  // Instead of next(): every event of the file past damage, by the walk
  // salvage makes (quarvel::walkIntactEvents), `visit` called with each.
  // False, with error() set, when the walk cannot go on (a read error).
  bool walkPastDamage(const std::function<void(const quarvel::EventView&)>& visit,
                      quarvel::DamageScan& scan);

  // The current event, valid until the next call of next() or findEvent().
  const quarvel::EventView& event() const { return event_; }
  const kovo::kovo_file_header& fileHeader() const { return header_; }
  const std::string& error() const { return error_; }
  int eventsRead() const { return eventsRead_; }

 private:
  bool fail(const std::string& what);

  quarvel::Run run_;
  std::string path_;
  kovo::kovo_file_header header_{};
  quarvel::EventView event_;
  std::string error_;
  uint64_t size_ = 0;
  int eventsRead_ = 0;
  int lastEventId_ = 0;
  bool open_ = false;
  bool resultsWhileWalking_;
  std::unique_ptr<ProgressBar> progress_;
};

}  // namespace quarvel_tool

#endif  // QUARVEL_TOOLS_RUN_WALK_H
