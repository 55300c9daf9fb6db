// quarvel info FILE...: a summary per run file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reader/quarvel.h"
#include "run/views.h"
#include "schema/file_header.h"
#include "schema/rows.h"
#include "schema/utc_time.h"
#include "tools/base_name.h"
#include "tools/command_options.h"
#include "tools/commands.h"
#include "tools/event_records.h"
#include "tools/exit_status.h"
#include "tools/hardware_names.h"
#include "tools/record_output.h"
#include "tools/run_walk.h"
#include "tools/tool_output.h"

namespace quarvel_tool {

namespace {

enum class InfoFormat { Text, Json };

// The option parser fills this and runInfo reads it after parsing, so both must refer to the same
// object.
struct InfoOptions {
  std::vector<std::string> files;
  InfoFormat format = InfoFormat::Text;
};

// What the walk over one file gathers.
struct FileSummary {
  // The first and last fields carry meaning only once this is above zero; summaryRecord tests it
  // before using them.
  int events = 0;
  int firstEventId = 0;
  int lastEventId = 0;
  int64_t firstSeconds = 0;
  int64_t firstNanoseconds = 0;
  int64_t lastSeconds = 0;
  int64_t lastNanoseconds = 0;
  int blocks = 0;
  // The version is part of the key, so one type seen with two versions gives two entries.
  std::map<std::pair<int, int>, int> hardware;  // (type, hardware version) -> blocks
  std::map<int, int> channelMasks;
  std::map<int, int> traceLengths;
  std::map<std::string, int> eventTriggers;
  std::map<std::string, int> stationTriggers;
  int inconsistentEvents = 0;
};

// An event time as info shows it: GPS seconds and nanoseconds as stored,
// with the time since the GPS epoch and UTC when the nanoseconds are valid.
Record timeRecord(int eventId, int64_t seconds, int64_t nanoseconds) {
  Record record;
  record["event_id"] = eventId;
  record["gps_seconds"] = seconds;
  record["gps_nanoseconds"] = nanoseconds;
  int64_t time = 0;
  // The converted time is used only when this succeeds. Otherwise the derived fields become null,
  // while the stored seconds and nanoseconds are still reported.
  const bool valid = quarvel::schema::gpsTimeNanoseconds(seconds, nanoseconds, time);
  record["nanoseconds_valid"] = valid;
  record["gps_time_ns"] = valid ? Record(time) : Record(nullptr);
  // Without a table utc stays null, but gps_time_ns is still given because it needs no leap
  // seconds.
  const quarvel::schema::LeapSeconds* table =
      valid ? quarvel::schema::LeapSeconds::system() : nullptr;
  record["utc"] = table != nullptr ? Record(table->isoUtc(time)) : Record(nullptr);
  return record;
}

// "1300000019.000000005 s GPS (2021-03-17T07:06:41.000000005Z)", or the
// fields as stored when the nanoseconds are out of range.
std::string timeText(const Record& time) {
  // Reads the fields by the names timeRecord gives them, so a key renamed there must be renamed
  // here too.
  const std::string seconds = cellText(time["gps_seconds"]);
  const std::string nanoseconds = cellText(time["gps_nanoseconds"]);
  if (!time["nanoseconds_valid"].get<bool>()) {
    return seconds + " s and " + nanoseconds + " ns GPS (nanoseconds out of range)";
  }
  // Pads the fraction to nine digits: 5 ns gives the text "5" and eight zeros before it, hence
  // ".000000005". The min keeps the unsigned subtraction from wrapping if the text is ever longer
  // than nine characters.
  const std::string padding(9 - std::min<size_t>(9, nanoseconds.size()), '0');
  std::string text = seconds + "." + padding + nanoseconds + " s GPS";
  if (!time["utc"].is_null()) text += " (" + time["utc"].get<std::string>() + ")";
  return text;
}

std::string hexMask(int mask) {
  // A 32-bit mask needs at most 11 bytes: "0x", eight digits and the terminator. A mask of 5
  // becomes "0x5".
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", mask);
  return text;
}

// Adds one event to the running summary. First and last mean the order of reading, not the
// smallest and largest id or time.
void gatherEvent(const quarvel::EventView& event, FileSummary& summary) {
  const int id = event.eventId();
  const int64_t seconds = event.gpsSeconds();
  const int64_t nanoseconds = event.nanoseconds();
  // Must be tested before the counter goes up, or the first event would never be recorded as such.
  if (summary.events == 0) {
    summary.firstEventId = id;
    summary.firstSeconds = seconds;
    summary.firstNanoseconds = nanoseconds;
  }
  ++summary.events;
  summary.lastEventId = id;
  summary.lastSeconds = seconds;
  summary.lastNanoseconds = nanoseconds;
  // Counts every kind listed for the event, so the sum over the kinds need not equal the number of
  // events. Kinds not seen before start at zero.
  for (const std::string& kind : eventTriggerKinds(event)) ++summary.eventTriggers[kind];
  for (const quarvel::BlockView block : event) {
    ++summary.blocks;
    ++summary.hardware[{block.hardwareType(), block.hardwareVersion()}];
    ++summary.channelMasks[block.channelMask()];
    ++summary.traceLengths[block.traceLength()];
    for (const std::string& kind : stationTriggerKinds(block)) ++summary.stationTriggers[kind];
  }
  // An inconsistent event is counted here in addition to its share in all the other totals; it is
  // not left out of them.
  if (!event.consistent()) ++summary.inconsistentEvents;
}

// For a name that fails validation the record holds "valid" alone, so readers must test that field
// before asking for the run, file or mode.
Record fileNameRecord(const std::string& name) {
  Record record;
  record["valid"] = validateKovoFileName(name.c_str());
  if (!record["valid"].get<bool>()) return record;
  const int mode = getModeFromFileName(name.c_str());
  const int run = extractRunIdFileNoFromFilename(name.c_str());
  const int fileNumber = extractFileIdFileNoFromFilename(name.c_str());
  // Zero and negative results are stored as null, so that a number the name does not yield is not
  // mistaken for a real one.
  record["run_mode"] = mode > 0 ? Record(mode) : Record(nullptr);
  record["run_id"] = run > 0 ? Record(run) : Record(nullptr);
  record["file_id"] = fileNumber > 0 ? Record(fileNumber) : Record(nullptr);
  return record;
}

Record headerRecord(const kovo::kovo_file_header& header) {
  Record record;
  // The keys come from the schema's field list; writeText looks up several of them by name, such
  // as run_id and first_event_time.
  for (const auto& field : quarvel::schema::fileHeaderFields(header)) {
    record[field.name] = field.value;
  }
  return record;
}

// Turns a map of counts into a record keyed by text. The name function must give different keys
// different texts, since a repeated text would overwrite the earlier count instead of adding to
// it.
template <typename Key, typename Name>
Record counts(const std::map<Key, int>& map, Name name) {
  // Made an object explicitly so that an empty map is written as an empty object and not as null.
  Record record = Record::object();
  for (const auto& [key, count] : map) record[name(key)] = count;
  return record;
}

// Builds the one record behind both output formats: JSON prints it as it is, and writeText picks
// its lines from it. A changed key therefore affects both.
Record summaryRecord(const std::string& path, const Record& fileName, const Record& header,
                     const FileSummary& summary) {
  Record record;
  record["file"] = path;
  record["file_name"] = fileName;
  record["file_header"] = header;
  record["events"] = summary.events;
  // A file without events gets null here, not the zeros the summary starts with, which would look
  // like a real event.
  if (summary.events > 0) {
    record["first_event"] =
        timeRecord(summary.firstEventId, summary.firstSeconds, summary.firstNanoseconds);
    record["last_event"] =
        timeRecord(summary.lastEventId, summary.lastSeconds, summary.lastNanoseconds);
  } else {
    record["first_event"] = nullptr;
    record["last_event"] = nullptr;
  }
  record["station_blocks"] = summary.blocks;
  record["hardware"] = counts(summary.hardware, [](const std::pair<int, int>& key) {
    const std::string name = hardwareName(key.first);
    // Types without a name all share the word unknown, so the number is added to keep their
    // entries apart: types 98 and 99, if both unnamed, give "unknown type 98 v1" and "unknown type
    // 99 v1".
    return (name == "unknown" ? name + " type " + std::to_string(key.first) : name) + " v" +
           std::to_string(key.second);
  });
  record["channel_masks"] = counts(summary.channelMasks, hexMask);
  record["trace_lengths"] =
      counts(summary.traceLengths, [](int length) { return std::to_string(length); });
  record["event_triggers"] = counts(summary.eventTriggers, [](const std::string& k) { return k; });
  record["station_triggers"] =
      counts(summary.stationTriggers, [](const std::string& k) { return k; });
  record["inconsistent_events"] = summary.inconsistentEvents;
  return record;
}

// Joins the entries as name, blank and count, for example "0x5 12, 0xf 3".
std::string countsText(const Record& counts) {
  if (counts.empty()) return "none";
  std::string text;
  for (const auto& [name, count] : counts.items()) {
    if (!text.empty()) text += ", ";
    text += name + " " + jsonLine(count);
  }
  return text;
}

void writeText(std::ostream& out, const Record& record) {
  const auto line = [&out](const char* label, const std::string& text) {
    // Pads labels to 18 characters so that the values line up: "file name" has 9 and gets 9
    // blanks. A label must not exceed 18, because the subtraction is unsigned.
    out << "  " << label << std::string(18 - std::string(label).size(), ' ') << text << '\n';
  };
  out << record["file"].get<std::string>() << '\n';
  const Record& name = record["file_name"];
  if (!name["valid"].get<bool>()) {
    line("file name", "not a DAQ file name");
  } else {
    line("file name", "run " + cellText(name["run_id"]) + ", file " + cellText(name["file_id"]) +
                          ", mode " + cellText(name["run_mode"]));
  }
  const Record& header = record["file_header"];
  line("file header",
       "run " + cellText(header["run_id"]) + ", file " + cellText(header["file_id"]) + ", mode " +
           cellText(header["run_mode"]) + ", events " + cellText(header["first_event_id"]) +
           " to " + cellText(header["last_event_id"]) + ", times " +
           cellText(header["first_event_time"]) + " to " + cellText(header["last_event_time"]));
  line("events", cellText(record["events"]));
  // Both event records are null when there are no events, so their fields may be read only inside
  // this branch.
  if (record["events"].get<int>() > 0) {
    line("event ids", cellText(record["first_event"]["event_id"]) + " to " +
                          cellText(record["last_event"]["event_id"]));
    line("first time", timeText(record["first_event"]));
    line("last time", timeText(record["last_event"]));
  }
  line("station blocks", cellText(record["station_blocks"]));
  line("hardware", countsText(record["hardware"]));
  line("channel masks", countsText(record["channel_masks"]));
  line("trace lengths", countsText(record["trace_lengths"]));
  line("event triggers", countsText(record["event_triggers"]));
  line("station triggers", countsText(record["station_triggers"]));
  line("inconsistent", cellText(record["inconsistent_events"]) + " events");
}

// Summarises one file; false when it cannot be read to its end.
bool summarise(const std::string& path, InfoFormat format, bool first) {
  // The walk is opened first because the header and the events both come from it. Its next()
  // returns false at the end and on an error alike, so error() is consulted after the loop to tell
  // them apart.
  RunWalk walk;
  if (!walk.open(path)) {
    reportError(path, walk.error());
    return false;
  }
  const Record fileName = fileNameRecord(baseName(path));
  const Record header = headerRecord(walk.fileHeader());
  FileSummary summary;
  while (walk.next()) gatherEvent(walk.event(), summary);
  // A file whose first event cannot be read gets no summary.
  if (summary.events == 0 && !walk.error().empty()) {
    reportError(path, walk.error());
    return false;
  }
  const Record record = summaryRecord(path, fileName, header, summary);
  std::ostream& out = toolOut();
  if (format == InfoFormat::Json) {
    out << jsonLine(record) << '\n';
  } else {
    // The blank line separates text summaries; JSON needs none, as each record is a line of its
    // own.
    if (!first) out << '\n';
    writeText(out, record);
  }
  // Flushed before any error is reported, so that the summary comes out ahead of the message about
  // the same file.
  out.flush();
  // An error after at least one event still leaves a summary of what was read, but the file counts
  // as failed.
  if (!walk.error().empty()) {
    reportError(path, walk.error());
    return false;
  }
  return true;
}

// Checks the leap seconds once, before any file is touched. After that a failing file does not
// stop the others; it only turns the exit status into failure.
int runInfo(const InfoOptions& options) {
  if (!leapSecondsReadable()) return kExitFailure;
  bool ok = true;
  // Paths returned here are summarised even when ok comes back false; the failure then shows in
  // the exit status.
  const std::vector<std::string> files = expandRunFiles(options.files, ok);
  int status = ok ? kExitSuccess : kExitFailure;
  bool first = true;
  for (const std::string& path : files) {
    if (!summarise(path, options.format, first)) status = kExitFailure;
    first = false;
  }
  return status;
}

}  // namespace

Command addInfoCommand(CLI::App& app) {
  // Held by shared pointer because the parser writes into it after this function has returned. The
  // lambda's copy keeps it alive, so the returned command must outlive both parsing and the run.
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app.add_subcommand(
      "info",
      "A summary per run file: run and file number from the name and the header, events, first "
      "and last event, station blocks per hardware type and version, channel masks, trace "
      "lengths, trigger kinds, and the events the consistency check flags.");
  command->add_option("FILE", options->files, "run files or directories of run files")->required();
  const std::map<std::string, InfoFormat> formats = {{"text", InfoFormat::Text},
                                                     {"json", InfoFormat::Json}};
  command->add_option("--format", options->format, "text (the default) or json (JSON Lines)")
      ->transform(namedChoice(formats, "text|json"))
      ->option_text("text|json");
  return {command, [options] { return runInfo(*options); }};
}

}  // namespace quarvel_tool
