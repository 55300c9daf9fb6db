// The run reader on run objects: the background walk keeps one run of its
// own, and every event read opens another at the event's offset, so that
// walks and requests for any number of files go on at once. Rows are the
// schema's, from the run objects' views.
#include <sys/stat.h>

#include <cstring>

#include "format/kovo_format.h"
#include "format/trigger_kinds.h"
#include "run/run.h"
#include "schema/file_header.h"
#include "schema/rows.h"
#include "tools/event_positions.h"
#include "tools/serve/run_reader.h"

namespace quarvel_serve {

namespace {

using quarvel::schema::Row;
using quarvel::schema::RowContext;
using quarvel::schema::Table;

constexpr int kRunFileHeaderLength = 36;  // the header's bytes after its length field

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

// Bit k for trigger kind k of the event header.
uint8_t triggerBits(const quarvel::EventView& event) {
  using quarvel::format::TriggerKind;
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

// The index entry of `event`, its station identifiers into `stations`.
EventEntry entryOf(const quarvel::EventView& event, std::vector<uint8_t>& stations) {
  EventEntry entry;
  entry.offset = static_cast<int64_t>(event.offset());
  entry.length = static_cast<uint32_t>(event.length());
  entry.eventId = event.eventId();
  entry.runningEventId = event.runningEventId();
  entry.gpsSeconds = event.gpsSeconds();
  entry.gpsNanoseconds = event.nanoseconds();
  entry.triggers = triggerBits(event);
  entry.stationsBegin = static_cast<uint32_t>(stations.size());
  for (const quarvel::BlockView block : event) {
    stations.push_back(static_cast<uint8_t>(block.lsid()));
    entry.hardware |= static_cast<uint8_t>(1u << (block.hardwareType() & 7));
    ++entry.stationCount;
  }
  return entry;
}

// The station block's row, channels and, when asked for, traces.
StationView stationOf(const quarvel::EventView& event, size_t index, const RowContext& context,
                      bool withTraces, Row& row) {
  StationView station;
  quarvel::schema::stationRow(event, index, context, row);
  station.record = rowRecord(Table::Stations, row);
  const quarvel::BlockView block = event.block(index);
  for (int channel = 1; channel <= 4; ++channel) {
    if (block.channelPresent(channel)) station.channels.push_back(channel);
  }
  if (!withTraces || block.isDummy()) return station;
  for (int channel : station.channels) {
    std::vector<uint16_t> samples(block.traceLength());
    const quarvel::Status read = block.trace(channel, samples.data(), samples.size());
    if (!read) {
      station.traces.clear();
      station.traceError = "the trace of channel " + std::to_string(channel) +
                           " cannot be unpacked from the block's ADC data";
      break;
    }
    station.traces.push_back(std::move(samples));
  }
  return station;
}

class RunObjectReader : public RunReader {
 public:
  explicit RunObjectReader(std::string path) : path_(std::move(path)) {}

  bool header(Record& description, std::string& error) override {
    quarvel::Run run;
    const quarvel::Status opened = run.open(path_);
    if (!opened) {
      error = reason(opened);
      return false;
    }
    kovo::kovo_file_header header;
    if (!run.fileHeader(&header)) {
      error = "not a run file: shorter than the " + std::to_string(KOVO_FILE_HEADER_BYTES) +
              "-byte file header";
      return false;
    }
    if (header.length != kRunFileHeaderLength) {
      error = "not a run file: its file header gives a length of " + std::to_string(header.length) +
              ", run files have " + std::to_string(kRunFileHeaderLength);
      return false;
    }
    description = Record::object();
    for (const auto& field : quarvel::schema::fileHeaderFields(header)) {
      description[field.name] = field.value;
    }
    return true;
  }

  WalkResult walk(int64_t offset, int maxEvents, std::vector<EventEntry>& entries,
                  std::vector<uint8_t>& stations) override {
    WalkResult result;
    result.nextOffset = offset;
    // A copying tool replaces the file by another, longer one (rsync does): the
    // walk goes on in the file the path now names. Looked at before the
    // opening, so that a replacement in between is seen the next time.
    struct stat named;
    const bool found = stat(path_.c_str(), &named) == 0;
    const bool replaced =
        found && (named.st_dev != walkFile_.st_dev || named.st_ino != walkFile_.st_ino);
    if (!walk_.isOpen() || static_cast<int64_t>(walk_.position()) != offset || replaced) {
      // Where the last walk stopped: an event, or what follows the file's end.
      const quarvel::Status opened =
          walk_.open(path_, quarvel_tool::positionWalkOptions(static_cast<uint64_t>(offset)));
      if (!opened) return {WalkEnd::Unusable, offset, reason(opened), {}};
      skippedSeen_ = 0;
      if (found) walkFile_ = named;
    }
    quarvel::EventView event;
    for (int n = 0; n < maxEvents; ++n) {
      if (!walk_.next(&event)) {
        const quarvel::Status& status = walk_.status();
        result.end = !quarvel_tool::positionWalkEnded(status)        ? WalkEnd::Unusable
                     : status.code() == quarvel::RunCode::kTruncated ? WalkEnd::Partial
                                                                     : WalkEnd::End;
        if (result.end == WalkEnd::Unusable) result.message = reason(status);
        break;
      }
      entries.push_back(entryOf(event, stations));
      result.end = WalkEnd::More;
    }
    result.nextOffset = static_cast<int64_t>(walk_.position());
    const std::vector<quarvel::SkippedRange>& skipped = walk_.skipped();
    for (; skippedSeen_ < skipped.size(); ++skippedSeen_) {
      const quarvel::SkippedRange& range = skipped[skippedSeen_];
      result.damage.push_back(
          {static_cast<int64_t>(range.begin), static_cast<int64_t>(range.end), range.reason});
    }
    return result;
  }

  bool readEvent(int64_t offset, bool withTraces, EventView& view, std::string& error) override {
    // A run of the one event that begins at `offset`.
    quarvel::RunOptions options;
    options.begin = static_cast<uint64_t>(offset);
    options.end = static_cast<uint64_t>(offset) + 1;
    options.beginAtEvent = true;  // an event the index holds
    quarvel::Run run;
    const quarvel::Status opened = run.open(path_, options);
    if (!opened) {
      error = reason(opened);
      return false;
    }
    quarvel::EventView event;
    if (!run.next(&event) || static_cast<int64_t>(event.offset()) != offset) {
      // A damaged event names its byte itself.
      const quarvel::Status& why = run.status();
      if (!why.ok() && why.code() != quarvel::RunCode::kEnd) {
        error = reason(why);
      } else {
        error = "cannot read the event at byte " + std::to_string(offset) +
                (why.ok() ? ": no event begins there" : ": the file ends before it");
      }
      return false;
    }
    // The event's place in its file is the index's to say.
    const RowContext context{path_, 0, true};
    Row row;
    quarvel::schema::eventRow(event, context, row);
    view.record = rowRecord(Table::Events, row);
    view.stations.clear();
    for (size_t index = 0; index < event.blockCount(); ++index) {
      view.stations.push_back(stationOf(event, index, context, withTraces, row));
    }
    return true;
  }

 private:
  // A status's message without the file name it starts with: the page
  // names the file itself.
  std::string reason(const quarvel::Status& status) const {
    const std::string& message = status.message();
    const std::string prefix = path_ + ": ";
    if (message.compare(0, prefix.size(), prefix) == 0) return message.substr(prefix.size());
    return message;
  }

  std::string path_;
  quarvel::Run walk_;        // the background walk's own run
  struct stat walkFile_ {};  // the file it reads, as the path named it at its opening
  size_t skippedSeen_ = 0;
};

}  // namespace

std::unique_ptr<RunReader> makeRunReader(const std::string& path) {
  return std::make_unique<RunObjectReader>(path);
}

}  // namespace quarvel_serve
