/*
 * Builds the column list of each table once and answers lookups over it. eventColumns() and
 * stationColumns() assemble a list from shared pieces (the columns that place a row, the time
 * columns and the trigger flags), and columns(table) keeps the result for the rest of the program.
 * The surface filter and columnIndex() work on that same list, so the pointers and positions they
 * give refer to it. The order of entries is a contract: rows are filled by position, so a column
 * added, removed or moved here needs the same change where the cells are written.
 */
#include "schema/columns.h"

#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>

#include "format/gps_scale.h"
#include "format/trigger_kinds.h"

namespace quarvel::schema {

namespace {

constexpr unsigned kShown = kText | kAll;  // the text table too
// Leaves out kArrays, so file and utc, the columns marked with it, reach neither the Python tables
// nor the HDF5 export.
constexpr unsigned kToolOnly = kText | kRecords;

// The trigger kinds are the format's: the event header reports the first
// five, German station blocks tell the last three sources of an external T3
// apart. Their descriptions, in the format's order:
const char* const kTriggerDescriptions[] = {
    "the station triggered itself",
    "an external electronic trigger",
    "a calibration trigger",
    "a random trigger",
    "an external T3 request of any source",
    "an external T3 request from the FD (German blocks only; false on others)",
    "an external T3 request from the GUI (German blocks only; false on others)",
    "an external T3 request from the SD (German blocks only; false on others)"};
constexpr int kEventTriggerKinds = quarvel::format::kEventTriggerKinds;
constexpr int kStationTriggerKinds = std::size(quarvel::format::kTriggerKindNames);
// Only the lengths are compared. addTriggerFlags() pairs names and descriptions by index, so a
// kind inserted in the middle of one list needs its description at the same place in the other.
static_assert(std::size(kTriggerDescriptions) == kStationTriggerKinds);

// A null rule is worded as a clause that can follow "null when", as the JSON Schema puts it. Being
// non-empty is what makes its column nullable.
const char* const kInvalidNanoseconds = "gps_nanoseconds is outside 0 to 999999999";

// Takes the first `kinds` entries of the format's list, so `kinds` must not exceed its length.
// With "event header" the first description reads "the station triggered itself (event header)".
void addTriggerFlags(std::vector<Column>& columns, int kinds, const char* of) {
  for (int i = 0; i < kinds; ++i) {
    columns.push_back({triggerFlagName(quarvel::format::kTriggerKindNames[i].name), Type::Bool, "",
                       "", std::string(kTriggerDescriptions[i]) + " (" + of + ")", kAll});
  }
}

// The time columns shared by both tables.
void addTimes(std::vector<Column>& columns, const char* of) {
  // The six columns stand in the order in which RowFiller::times() fills its cells; a swap here
  // alone would put values under the wrong names.
  const std::string what = of;
  columns.push_back(
      {"gps_seconds", Type::Int64, "s", "",
       "whole seconds on the GPS scale of the " + what + ", as the library gives them", kAll});
  columns.push_back({"gps_nanoseconds", Type::Int64, "ns", "",
                     "nanoseconds field of the " + what + " as stored, valid in 0 to 999999999",
                     kAll});
  columns.push_back(
      {"nanoseconds_valid", Type::Bool, "", "", "gps_nanoseconds lies in 0 to 999999999", kAll});
  // An out-of-range nanoseconds field stays visible in gps_nanoseconds; only the two columns
  // derived from it, this one and utc, become null.
  columns.push_back({"gps_time_ns", Type::Int64, "ns", kInvalidNanoseconds,
                     "time of the " + what + " since the GPS epoch 1980-01-06T00:00:00Z", kShown});
  columns.push_back({"utc", Type::String, "", kInvalidNanoseconds,
                     "the same time in UTC, ISO 8601 with leap seconds counted", kToolOnly});
  columns.push_back({"from_utc", Type::Bool, "", "",
                     "the stamp was stored in UTC; the library moved it to GPS by " +
                         std::to_string(quarvel::format::kUtcToGpsOffset) + " s",
                     kAll});
}

// The columns that place a row in its run file, then `columns`: the start of
// both tables.
std::vector<Column> placedInFile(std::initializer_list<Column> columns) {
  std::vector<Column> placed = {
      {"file", Type::String, "", "", "path of the run file as given", kToolOnly},
      {"event_index", Type::Int64, "", "", "position of the event in its file, from 0", kAll},
  };
  placed.insert(placed.end(), columns);
  return placed;
}

// fillEvent() writes its cells in this order. Two placing columns and eight header fields come
// first, so gps_seconds is at position 10 and additional_info_0 at 16.
std::vector<Column> eventColumns() {
  std::vector<Column> c = placedInFile({
      {"event_id", Type::Int32, "", "", "event identifier", kShown},
      {"run_id", Type::Int32, "", "", "run number of the event header", kAll},
      {"running_event_id", Type::Int32, "", "", "running event number of the run", kShown},
      {"length", Type::Int32, "bytes", "", "length of the event as its header gives it", kAll},
      {"ls_count", Type::Int32, "", "", "number of station blocks", kShown},
      {"first_ls_id", Type::Int32, "", "", "station identifier the header names first", kAll},
      {"event_type", Type::UInt16, "", "", "event type word of the header", kAll},
      {"event_version", Type::UInt16, "", "", "event format version of the header", kAll},
  });
  addTimes(c, "event");
  c.push_back({"additional_info_0", Type::Int32, "", "", "first additional info word", kAll});
  c.push_back({"additional_info_1", Type::Int32, "", "", "second additional info word", kAll});
  addTriggerFlags(c, kEventTriggerKinds, "event header");
  return c;
}

// fillStation() writes its cells in this order. Two placing columns and 13 block fields come
// first, so channel_1 is at position 15, tracelength at 19 and signal_threshold_1 at 22.
std::vector<Column> stationColumns() {
  std::vector<Column> c = placedInFile({
      {"event_id", Type::Int32, "", "", "identifier of the block's event", kShown},
      {"station_index", Type::Int32, "", "", "position of the block in its event, from 0", kShown},
      {"lsid", Type::UInt16, "", "", "station identifier", kShown},
      {"hardware", Type::String, "", "", "hardware type: german, dutch, french, dummy or unknown",
       kShown},
      {"hardware_type", Type::UInt8, "", "", "hardware type number, 0 to 7", kAll},
      {"hardware_version", Type::UInt8, "", "", "hardware version, 0 to 31", kShown},
      {"version", Type::UInt16, "", "", "block format version; 0 for the old layout", kShown},
      {"length", Type::UInt16, "words", "", "length of the block in 16-bit words", kAll},
      {"event_nr", Type::UInt16, "", "", "event number the station counts", kAll},
      {"header_length", Type::UInt16, "words", "", "header length field of the block", kAll},
      {"info_size", Type::Int32, "words", "", "info words; negative for a too short header", kAll},
      {"channel_mask", Type::UInt16, "", "", "channel mask word as stored", kAll},
      {"channel_count", Type::UInt8, "", "", "number of channels 1 to 4 that carry data", kAll},
  });
  for (int channel = 1; channel <= 4; ++channel) {
    const std::string n = std::to_string(channel);
    c.push_back({"channel_" + n, Type::Bool, "", "", "channel " + n + " carries data", kShown});
  }
  c.push_back({"tracelength", Type::UInt16, "samples", "", "samples per channel", kShown});
  c.push_back({"adc_resolution", Type::UInt16, "bit", "", "bits per ADC sample", kAll});
  c.push_back({"sampling_freq", Type::UInt16, "MHz", "", "sampling frequency", kShown});
  // All four signal thresholds precede the noise ones, matching the two separate loops in
  // fillStation(): noise_threshold_1 sits four places after signal_threshold_1.
  for (const char* kind : {"signal", "noise"}) {
    for (int channel = 1; channel <= 4; ++channel) {
      const std::string n = std::to_string(channel);
      c.push_back({std::string(kind) + "_threshold_" + n, Type::UInt16, "ADC counts",
                   "channel " + n + " is absent or the hardware keeps no such threshold",
                   std::string(kind) + " threshold of channel " + n, kShown});
    }
  }
  c.push_back({"trigger_flag", Type::UInt16, "", "", "trigger flag word as stored", kAll});
  c.push_back(
      {"trigger_pos", Type::UInt16, "samples", "", "trigger position in the trace", kShown});
  addTimes(c, "block");
  addTriggerFlags(c, kStationTriggerKinds, "station block");
  return c;
}

}  // namespace

const char* tableName(Table table) { return table == Table::Events ? "events" : "stations"; }

// Both lists are built on the first call, whichever table is asked for, and the initialization of
// function statics is thread-safe. They are constant afterwards, so references and pointers into
// them stay valid until static objects are destroyed at exit.
const std::vector<Column>& columns(Table table) {
  static const std::vector<Column> events = eventColumns();
  static const std::vector<Column> stations = stationColumns();
  return table == Table::Events ? events : stations;
}

// The pointers refer to the static list, not to copies. A surface with several bits, such as kAll,
// selects the columns that share at least one of them.
std::vector<const Column*> columns(Table table, Surface surface) {
  std::vector<const Column*> selected;
  for (const Column& column : columns(table)) {
    if (column.in(surface)) selected.push_back(&column);
  }
  return selected;
}

// Searches for the exact, case-sensitive name. The result counts all columns of the table, as a
// row's cells do, and not the positions within one surface's selection.
int columnIndex(Table table, const std::string& name) {
  const std::vector<Column>& all = columns(table);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

const char* typeName(Type type) {
  switch (type) {
    case Type::Bool:
      return "bool";
    case Type::UInt8:
      return "uint8";
    case Type::UInt16:
      return "uint16";
    case Type::Int32:
      return "int32";
    case Type::Int64:
      return "int64";
    case Type::String:
      return "string";
  }
  // Each enumerator returns above, so this covers only a Type cast from some other number. Without
  // a default label, a compiler that checks switches can point out an enumerator added later.
  return "string";
}

// Bool and the unsigned types start at 0. A String has no numeric range; both limits give 0 for
// it, which carries no meaning.
int64_t lowestValue(Type type) {
  switch (type) {
    case Type::Int32:
      return std::numeric_limits<int32_t>::min();
    case Type::Int64:
      return std::numeric_limits<int64_t>::min();
    default:
      return 0;
  }
}

int64_t highestValue(Type type) {
  switch (type) {
    case Type::Bool:
      return 1;
    case Type::UInt8:
      return std::numeric_limits<uint8_t>::max();
    case Type::UInt16:
      return std::numeric_limits<uint16_t>::max();
    case Type::Int32:
      return std::numeric_limits<int32_t>::max();
    case Type::Int64:
      return std::numeric_limits<int64_t>::max();
    case Type::String:
      return 0;
  }
  return 0;
}

// Signed types take their smallest value, the others their largest: UInt8 gives 255, UInt16 gives
// 65535, and a null gps_time_ns is held as the smallest int64.
int64_t fillValue(Type type) {
  // The thresholds' fill is the value the reader reports for "none", so a
  // stored 0xFFFF can never be mistaken for a real threshold.
  return type == Type::Int64 || type == Type::Int32 ? lowestValue(type) : highestValue(type);
}

// Only self departs from the pattern. Other kinds are inserted unchanged, so renaming a kind in
// the format's list renames its column on every surface.
std::string triggerFlagName(const std::string& kind) {
  return kind == "self" ? "is_self_triggered" : "is_" + kind + "_trigger";
}

}  // namespace quarvel::schema
