// What the event browser needs from one run file, behind one small interface:
// a walk that lists events in chunks, going on past damage and telling a
// clean end from an event still being written, and the reading of one event
// with its station blocks and traces. walk() is called by one thread at a
// time, the others from any number of threads at once.
#ifndef QUARVEL_TOOLS_SERVE_RUN_READER_H
#define QUARVEL_TOOLS_SERVE_RUN_READER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/record_output.h"

namespace quarvel_serve {

using quarvel_tool::Record;

// What the index keeps of one event: enough to list, sort and filter events
// and to find one again. 40 bytes, plus one byte per station block.
struct EventEntry {
  int64_t offset = 0;      // file offset of the event's first byte
  int64_t gpsSeconds = 0;  // the schema's gps_seconds and gps_nanoseconds
  uint32_t length = 0;
  int32_t gpsNanoseconds = 0;
  int32_t eventId = 0;
  int32_t runningEventId = 0;
  uint32_t stationsBegin = 0;  // into the index's list of station identifiers
  uint16_t stationCount = 0;
  uint8_t triggers = 0;  // bit k: trigger kind k of eventTriggerKindNames()
  uint8_t hardware = 0;  // bit t: a block of hardware type t

  // The schema's gps_time_ns; false where it is null.
  bool time(int64_t& timeNs) const;
};

enum class WalkEnd {
  More,      // the chunk is full; more events may follow
  End,       // the file ends after the last event listed
  Partial,   // the file ends inside an event: it is still being written, or was cut
  Unusable,  // the file cannot be opened or read at all
};

// Bytes the walk went past because they held no intact event.
struct Damage {
  int64_t begin = 0;
  int64_t end = 0;
  std::string reason;
};

struct WalkResult {
  WalkEnd end = WalkEnd::End;
  int64_t nextOffset = 0;      // where the next walk starts
  std::string message;         // for Unusable
  std::vector<Damage> damage;  // found by this walk, in file order
};

struct StationView {
  Record record;  // the station block's row of the stations table
  std::vector<int> channels;
  std::vector<std::vector<uint16_t>> traces;  // one per channel, when asked for
  std::string traceError;                     // why traces are missing, if they are
};

struct EventView {
  Record record;  // the event's row of the events table
  std::vector<StationView> stations;
};

class RunReader {
 public:
  virtual ~RunReader() = default;
  // Checks that the file is a run file and describes its file header. False,
  // with `error` saying why, when it is not.
  virtual bool header(Record& description, std::string& error) = 0;
  // Lists at most `maxEvents` events from `offset` on (where the last walk
  // stopped), appending them to `entries` and their station identifiers to
  // `stations`: the events of the walk that numbers them by their position
  // (tools/event_positions.h), in its order.
  virtual WalkResult walk(int64_t offset, int maxEvents, std::vector<EventEntry>& entries,
                          std::vector<uint8_t>& stations) = 0;
  // Reads the event at `offset`, with the traces of its stations when
  // `withTraces`. False, with `error` saying why, when it cannot be read.
  virtual bool readEvent(int64_t offset, bool withTraces, EventView& view, std::string& error) = 0;
};

// The names of the trigger kinds an event header reports, in their order.
const std::vector<std::string>& eventTriggerKindNames();

// The reader of the run file at `path`.
std::unique_ptr<RunReader> makeRunReader(const std::string& path);

}  // namespace quarvel_serve

#endif  // QUARVEL_TOOLS_SERVE_RUN_READER_H
