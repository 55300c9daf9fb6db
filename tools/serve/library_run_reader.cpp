// The run reader on the library's one reader state: every use holds one lock
// for the whole process, opens the file, seeks to the offset and reads on
// from there, so that requests for several files and the background walks
// take turns.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "reader/quarvel.h"
#include "schema/rows.h"
#include "tools/event_records.h"
#include "tools/serve/run_reader.h"

namespace quarvel_serve {

namespace {

using quarvel::schema::Row;
using quarvel::schema::RowContext;
using quarvel::schema::Table;
using quarvel_tool::eventTriggerKinds;

constexpr int kRunFileHeaderLength = 36;  // the header's bytes after its length field
constexpr int kEventHeaderBytes = 44;
constexpr size_t kReadBuffer = 1 << 20;

std::mutex& readerLock() {
  static std::mutex lock;
  return lock;
}

// The reader's file, open for the life of one locked use.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) {
    autoRead = false;
    setQuarvelBufferedRead(false);
    open_ = openKovoEventFile(path.c_str());
    if (open_) std::setvbuf(eventFile, nullptr, _IOFBF, kReadBuffer);
  }
  ~OpenFile() { closeKovoEventFile(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool open() const { return open_; }
  bool seek(int64_t offset) {
    return fseekfunc(eventFile, static_cast<long>(offset), SEEK_SET) == 0;
  }

 private:
  bool open_;
};

std::string systemReason(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  return "cannot be opened";
}

int64_t fileSize(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

uint8_t triggerBits(const std::vector<std::string>& kinds) {
  uint8_t bits = 0;
  const std::vector<std::string>& names = eventTriggerKindNames();
  for (const std::string& kind : kinds) {
    for (size_t k = 0; k < names.size(); ++k) {
      if (names[k] == kind) bits |= static_cast<uint8_t>(1u << k);
    }
  }
  return bits;
}

// A row as a JSON object with the columns of the records, null where null.
Record rowRecord(Table table, const Row& row) {
  Record record = Record::object();
  const std::vector<quarvel::schema::Column>& columns = quarvel::schema::columns(table);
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

int eventColumn(const char* name) { return quarvel::schema::columnIndex(Table::Events, name); }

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

class LibraryRunReader : public RunReader {
 public:
  explicit LibraryRunReader(std::string path) : path_(std::move(path)) {}

  bool header(Record& description, std::string& error) override {
    const int64_t size = fileSize(path_);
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
    const int64_t size = fileSize(path_);
    if (size < 0) return {WalkEnd::Unusable, offset, systemReason(path_)};
    if (size < offset) {
      return {WalkEnd::Unusable, offset,
              "the file shrank to " + std::to_string(size) + " bytes while being read"};
    }
    static const int kEventId = eventColumn("event_id");
    static const int kRunningEventId = eventColumn("running_event_id");
    static const int kGpsSeconds = eventColumn("gps_seconds");
    static const int kGpsNanoseconds = eventColumn("gps_nanoseconds");
    std::lock_guard<std::mutex> hold(readerLock());
    OpenFile file(path_);
    if (!file.open()) return {WalkEnd::Unusable, offset, systemReason(path_)};
    if (!file.seek(offset)) return {WalkEnd::Unusable, offset, "cannot seek in the file"};
    Row row;
    const RowContext context{path_, 0, false};
    for (int n = 0; n < maxEvents; ++n) {
      if (result.nextOffset == size) return result;  // WalkEnd::End
      if (size - result.nextOffset < kEventHeaderBytes) {
        result.end = WalkEnd::Partial;
        return result;
      }
      if (!readKovoEvent()) return failedEvent(file, result, size);
      EventEntry entry;
      entry.offset = result.nextOffset;
      entry.length = static_cast<uint32_t>(nextEventBeginPos - actEventBeginPos);
      quarvel::schema::readEventRow(context, row);
      entry.eventId = static_cast<int32_t>(row[kEventId].number);
      entry.runningEventId = static_cast<int32_t>(row[kRunningEventId].number);
      entry.gpsSeconds = row[kGpsSeconds].number;
      entry.gpsNanoseconds = static_cast<int32_t>(row[kGpsNanoseconds].number);
      entry.triggers = triggerBits(eventTriggerKinds());
      entry.stationsBegin = static_cast<uint32_t>(stations.size());
      for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
           block = getKovoEventNextLsData()) {
        stations.push_back(static_cast<uint8_t>(lsIdStation(block->LS_id)));
        entry.hardware |= static_cast<uint8_t>(1u << (getKovoEvbHardwareType() & 7));
        ++entry.stationCount;
      }
      entries.push_back(entry);
      result.nextOffset = nextEventBeginPos;
    }
    result.end = WalkEnd::More;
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
  // An event that cannot be read: cut at the end of the file, or damaged.
  WalkResult failedEvent(OpenFile& file, WalkResult result, int64_t size) {
    if (file.seek(result.nextOffset) && readKovoEventHeader()) {
      const int64_t length = getKovoEventLength();
      if (length > 0 && result.nextOffset + length > size) {
        result.end = WalkEnd::Partial;
        return result;
      }
    }
    result.end = WalkEnd::Damage;
    result.message = "cannot read the event at byte " + std::to_string(result.nextOffset) +
                     ": the file is corrupted there";
    return result;
  }

  std::string path_;
};

}  // namespace

std::unique_ptr<RunReader> makeRunReader(const std::string& path) {
  return std::make_unique<LibraryRunReader>(path);
}

int64_t firstEventOffset() { return KOVO_FILE_HEADER_BYTES; }

}  // namespace quarvel_serve
