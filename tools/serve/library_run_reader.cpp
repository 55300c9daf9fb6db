// The run reader on the library's one reader state: every use holds one lock
// for the whole process, opens the file, seeks to the offset and reads on
// from there, so that requests for several files and the background walks
// take turns.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "format/trigger_kinds.h"
#include "reader/quarvel.h"
#include "run/run.h"
#include "schema/rows.h"
#include "tools/event_records.h"
#include "tools/serve/run_reader.h"

namespace quarvel_serve {

namespace {

using quarvel::schema::Row;
using quarvel::schema::RowContext;
using quarvel::schema::Table;

constexpr int kRunFileHeaderLength = 36;  // the header's bytes after its length field
constexpr size_t kReadBuffer = 1 << 20;

// A function-local static is built on first use, and C++ makes that first use thread-safe.
// header() and readEvent() hold this mutex from before the file is opened until after it is
// closed; walk() reads through its own walk_ and does not take it.
std::mutex& readerLock() {
  static std::mutex lock;
  return lock;
}

// The reader's file, open for the life of one locked use.
class OpenFile {
 public:
  // autoRead, the buffering switch and eventFile belong to the library, not to this object, so a
  // second OpenFile alive at the same time would disturb the first one's file. The caller
  // therefore holds readerLock() for the object's whole life.
  explicit OpenFile(const std::string& path) {
    autoRead = false;
    setQuarvelBufferedRead(false);
    open_ = openKovoEventFile(path.c_str());
    // setvbuf has to come before the first read on the stream. Given a null pointer, the C library
    // provides the buffer itself, so no memory here has to outlive the stream.
    if (open_) std::setvbuf(eventFile, nullptr, _IOFBF, kReadBuffer);
  }
  ~OpenFile() { closeKovoEventFile(); }
  // A copy's destructor would close the library's one file a second time.
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool open() const { return open_; }
  bool seek(int64_t offset) {
    return fseekfunc(eventFile, static_cast<long>(offset), SEEK_SET) == 0;
  }

 private:
  bool open_;
};

// Called after an open has failed, to find the reason by looking at the path again. A failing stat
// gives the system's own words, a directory or device gives the second message, and what is left,
// such as a file without read permission, gives the last.
std::string systemReason(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  return "cannot be opened";
}

// -1 keeps a file that cannot be looked at apart from an empty one, whose size is 0; header()
// gives the two different messages.
int64_t fileSize(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

// Bit k for trigger kind k of the event header.
uint8_t triggerBits(const quarvel::EventView& event) {
  using quarvel::format::TriggerKind;
  // The bit comes from the enumerator's number, not from the place in this list, so reordering the
  // list changes nothing. Kinds numbered 0 and 3 together give 1 + 8 = 9. The numbers must stay
  // below 8 to fit the byte.
  const std::pair<TriggerKind, bool> kinds[] = {
      {TriggerKind::Self, event.isSelfTriggered()},
      {TriggerKind::ExternalEl, event.isExternalElTrigger()},
      {TriggerKind::Calib, event.isCalibTrigger()},
      {TriggerKind::Random, event.isRandomTrigger()},
      {TriggerKind::ExternalT3, event.isExternalT3Trigger()}};
  uint8_t bits = 0;
  for (const auto& [kind, present] : kinds) {
    if (present) bits |= static_cast<uint8_t>(1u << static_cast<int>(kind));
  }
  return bits;
}

// A row as a JSON object with the columns of the records, null where null.
Record rowRecord(Table table, const Row& row) {
  Record record = Record::object();
  const std::vector<quarvel::schema::Column>& columns = quarvel::schema::columns(table);
  // Cells and columns are matched by position, and the shorter of the two ends the loop. A column
  // outside kRecords leaves no key at all, while a null cell leaves its key with a JSON null, so
  // readers can tell the two apart.
  for (size_t i = 0; i < columns.size() && i < row.size(); ++i) {
    const quarvel::schema::Column& column = columns[i];
    if (!column.in(quarvel::schema::kRecords)) continue;
    const quarvel::schema::Cell& cell = row[i];
    if (cell.null) {
      record[column.name] = nullptr;
    } else if (column.type == quarvel::schema::Type::String) {
      record[column.name] = cell.text;
    } else if (column.type == quarvel::schema::Type::Bool) {
      record[column.name] = cell.number != 0;
    } else {
      record[column.name] = cell.number;
    }
  }
  return record;
}

// Unpacks one channel of the block the library currently stands on. A trace length of 0 is a
// success with no samples; a null from the library is a failure and leaves `samples` filled with
// zeros, so the caller must look at the result before using them.
bool readTrace(int channel, std::vector<uint16_t>& samples) {
  const UINT16 tracelength = getKovoEvbTracelength();
  samples.assign(tracelength, 0);
  if (tracelength == 0) return true;
  UINT16* data = getKovoEvbChannelXData(channel);
  if (data == nullptr) return false;
  std::memcpy(samples.data(), data, sizeof(UINT16) * tracelength);
  // French traces point into the station block; the others are the caller's.
  if (!getKovoEvbHardwareIsFrench()) std::free(data);
  return true;
}

// header() and readEvent() open the file afresh for one use, while walk() keeps walk_ open between
// calls and goes on from its position. walk_ and skippedSeen_ have no lock of their own, so two
// walks must not run at once on the same reader.
class LibraryRunReader : public RunReader {
 public:
  explicit LibraryRunReader(std::string path) : path_(std::move(path)) {}

  bool header(Record& description, std::string& error) override {
    const int64_t size = fileSize(path_);
    // Declared before the file, so that destruction in reverse order closes the file while the
    // lock is still held.
    std::lock_guard<std::mutex> hold(readerLock());
    OpenFile file(path_);
    if (size < 0 || !file.open()) {
      error = systemReason(path_);
      return false;
    }
    if (size < KOVO_FILE_HEADER_BYTES || !readKovoFileHeader()) {
      error = "not a run file: " + std::to_string(size) + " bytes, shorter than the " +
              std::to_string(KOVO_FILE_HEADER_BYTES) + "-byte file header";
      return false;
    }
    // A file of another kind can be long enough to pass the size test; the length its header
    // states tells it apart.
    if (getKovoFileHeaderLength() != kRunFileHeaderLength) {
      error = "not a run file: its file header gives a length of " +
              std::to_string(getKovoFileHeaderLength()) + ", run files have " +
              std::to_string(kRunFileHeaderLength);
      return false;
    }
    description = Record::object();
    description["run_id"] = getKovoFileHeaderRunId();
    description["run_mode"] = getKovoFileHeaderRunMode();
    description["file_id"] = getKovoFileHeaderFileId();
    description["first_event_id"] = getKovoFileHeaderFirstEventId();
    description["last_event_id"] = getKovoFileHeaderLastEventId();
    return true;
  }

  WalkResult walk(int64_t offset, int maxEvents, std::vector<EventEntry>& entries,
                  std::vector<uint8_t>& stations) override {
    WalkResult result;
    result.nextOffset = offset;
    // Going on at the offset where the last walk stopped reuses the open run. A different offset,
    // or a first call, opens it again there, with resync on so that damaged ranges are skipped and
    // reported.
    if (!walk_.isOpen() || static_cast<int64_t>(walk_.position()) != offset) {
      quarvel::RunOptions options;
      options.resync = true;
      options.begin = static_cast<uint64_t>(offset);
      const quarvel::Status opened = walk_.open(path_, options);
      if (!opened) return {WalkEnd::Unusable, offset, opened.message(), {}};
      // Counts into the skipped list of the run just opened, so a count from the previous one must
      // not carry over.
      skippedSeen_ = 0;
    }
    quarvel::EventView event;
    for (int n = 0; n < maxEvents; ++n) {
      if (!walk_.next(&event)) {
        const quarvel::Status& status = walk_.status();
        // The end of the file and a cut last event are ordinary outcomes and carry no message.
        // Events already appended in this call stay in `entries` whatever the reason for stopping.
        result.end = status.code() == quarvel::RunCode::kEnd         ? WalkEnd::End
                     : status.code() == quarvel::RunCode::kTruncated ? WalkEnd::Partial
                                                                     : WalkEnd::Unusable;
        if (result.end == WalkEnd::Unusable) result.message = status.message();
        break;
      }
      entries.push_back(entryOf(event, stations));
      // Stands if the loop uses up maxEvents; a later failing next() overwrites it.
      result.end = WalkEnd::More;
    }
    result.nextOffset = static_cast<int64_t>(walk_.position());
    const std::vector<quarvel::SkippedRange>& skipped = walk_.skipped();
    // The run's list covers everything skipped since it was opened. Starting at skippedSeen_
    // reports a range once: with 3 ranges seen and 5 in the list, this call adds the last two.
    for (; skippedSeen_ < skipped.size(); ++skippedSeen_) {
      const quarvel::SkippedRange& range = skipped[skippedSeen_];
      result.damage.push_back(
          {static_cast<int64_t>(range.begin), static_cast<int64_t>(range.end), range.reason});
    }
    return result;
  }

  bool readEvent(int64_t offset, bool withTraces, EventView& view, std::string& error) override {
    std::lock_guard<std::mutex> hold(readerLock());
    OpenFile file(path_);
    if (!file.open()) {
      error = systemReason(path_);
      return false;
    }
    if (!file.seek(offset) || !readKovoEvent()) {
      error = "cannot read the event at byte " + std::to_string(offset);
      return false;
    }
    // The event's place in its file is the index's to say.
    const RowContext context{path_, 0, true};
    Row row;
    quarvel::schema::readEventRow(context, row);
    view.record = rowRecord(Table::Events, row);
    view.stations.clear();
    int index = 0;
    // The library keeps a current block, which the row, channel and trace calls below read without
    // being handed it. All of a station's data must be taken before the step to the next block.
    for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
         block = getKovoEventNextLsData(), ++index) {
      StationView station;
      quarvel::schema::readStationRow(context, index, row);
      station.record = rowRecord(Table::Stations, row);
      station.channels = quarvel_tool::presentChannels();
      if (withTraces && !getKovoEvbHardwareIsOspa()) {
        for (int channel : station.channels) {
          station.traces.emplace_back();
          if (!readTrace(channel, station.traces.back())) {
            // Traces pair with channels by position, so a partial list is dropped whole. The
            // station keeps its record and channels, and the event still counts as read.
            station.traces.clear();
            station.traceError = "the trace of channel " + std::to_string(channel) +
                                 " cannot be unpacked from the block's ADC data";
            break;
          }
        }
      }
      view.stations.push_back(std::move(station));
    }
    return true;
  }

 private:
  // The index entry of `event`, its station identifiers into `stations`.
  static EventEntry entryOf(const quarvel::EventView& event, std::vector<uint8_t>& stations) {
    EventEntry entry;
    entry.offset = static_cast<int64_t>(event.offset());
    entry.length = static_cast<uint32_t>(event.length());
    entry.eventId = event.eventId();
    entry.runningEventId = event.runningEventId();
    entry.gpsSeconds = event.gpsSeconds();
    entry.gpsNanoseconds = event.nanoseconds();
    entry.triggers = triggerBits(event);
    // Relative to the vector passed in; RunIndex::add() shifts it when the chunk joins the full
    // index.
    entry.stationsBegin = static_cast<uint32_t>(stations.size());
    for (const quarvel::BlockView block : event) {
      stations.push_back(static_cast<uint8_t>(block.lsid()));
      // A set of types, one bit each: blocks of types 1 and 3 give 2 + 8 = 10, however many blocks
      // there are of either. The mask keeps the shift within the byte.
      entry.hardware |= static_cast<uint8_t>(1u << (block.hardwareType() & 7));
      ++entry.stationCount;
    }
    return entry;
  }

  std::string path_;
  quarvel::Run walk_;  // the background walk's own run
  size_t skippedSeen_ = 0;
};

}  // namespace

// Stores the path without touching the file, so a missing file shows up in header() or walk(), not
// here.
std::unique_ptr<RunReader> makeRunReader(const std::string& path) {
  return std::make_unique<LibraryRunReader>(path);
}

// Events begin straight after the file header; header() refuses a file with fewer bytes than this.
int64_t firstEventOffset() { return KOVO_FILE_HEADER_BYTES; }

}  // namespace quarvel_serve
