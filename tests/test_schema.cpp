// The table schema: its columns, the rows of run objects' views, and the JSON
// Schema of the records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "run/run.h"
#include "schema/columns.h"
#include "schema/json_schema.h"
#include "schema/rows.h"
#include "testing/builder/event_file_builder.h"

namespace test_schema {
namespace {

using builder::Block;
using builder::Event;
using builder::EventFile;
using quarvel::schema::Cell;
using quarvel::schema::Column;
using quarvel::schema::columnIndex;
using quarvel::schema::columns;
using quarvel::schema::Row;
using quarvel::schema::Table;
using quarvel::schema::Type;

// Inserting a name into the set fails on a duplicate, so a repeated column is reported by its
// name. Names need to be unique within one table only, as the set starts empty for each.
TEST(Schema, ColumnsAreNamedOnceAndDescribed) {
  for (Table table : {Table::Events, Table::Stations}) {
    std::set<std::string> names;
    for (const Column& column : columns(table)) {
      EXPECT_TRUE(names.insert(column.name).second) << column.name;
      EXPECT_FALSE(column.description.empty()) << column.name;
      EXPECT_EQ(column.description.find('\n'), std::string::npos) << column.name;
      EXPECT_NE(column.surfaces, 0u) << column.name;
      // A flag is true or false, never missing: pandas keeps a bool dtype.
      if (column.type == Type::Bool) EXPECT_FALSE(column.nullable()) << column.name;
    }
    // The file column leads both tables.
    EXPECT_EQ(columns(table).front().name, "file");
  }
  for (const char* name : {"event_id", "running_event_id", "gps_time_ns", "utc"}) {
    EXPECT_GE(columnIndex(Table::Events, name), 0) << name;
  }
  for (const char* name : {"station_index", "hardware_version", "signal_threshold_4",
                           "noise_threshold_1", "channel_3", "is_external_sd_t3_trigger"}) {
    EXPECT_GE(columnIndex(Table::Stations, name), 0) << name;
  }
  // These names must stay unknown in both tables; columnIndex answers -1 for a name it does not
  // find.
  for (const char* old : {"index", "hw_version", "run_ev_id", "signal_thresholds", "channels"}) {
    EXPECT_EQ(columnIndex(Table::Stations, old), -1) << old;
    EXPECT_EQ(columnIndex(Table::Events, old), -1) << old;
  }
}

// Tests call open() first, which leaves the event in event_, and then build rows from it. cell()
// finds values by column name, so the tests do not depend on column positions.
class SchemaRows : public ::testing::Test {
 protected:
  // Writes a run of `event` and reads it as the current event.
  void open(const Event& event) {
    // May be called repeatedly in one test: each call writes the same path again and reopens run_.
    // The function returns void because the ASSERT macros leave it with a plain return.
    EventFile().add(event).writeTo(path_.path());
    ASSERT_TRUE(run_.open(path_.path()).ok());
    ASSERT_TRUE(run_.next(&event_)) << run_.status().message();
  }
  // The station rows of the current event.
  std::vector<Row> stationRows() {
    // Gives one row per block, in block order, so rows[i] belongs to event.blocks[i]. Each row is
    // appended empty and filled in place.
    std::vector<Row> rows;
    for (size_t index = 0; index < event_.blockCount(); ++index) {
      rows.emplace_back();
      quarvel::schema::stationRow(event_, index, {"f", 0, true}, rows.back());
    }
    return rows;
  }
  // Returns a reference into the row, which must outlive it. The lookup is checked with EXPECT
  // because an ASSERT cannot be used in a function that returns a value.
  static const Cell& cell(const Row& row, Table table, const char* name) {
    const int index = columnIndex(table, name);
    EXPECT_GE(index, 0) << name;
    return row.at(index);
  }

  builder::TempPath path_;
  quarvel::Run run_;
  quarvel::EventView event_;
};

// A version 2 block with channels 1 and 2 present (mask 0x3). Of its 12 info words only 6 and 7
// are set; they come out as signal_threshold_1 = 302 and signal_threshold_2 = 194.
Block germanBlock(uint8_t lsid, uint32_t seconds, uint32_t nanoseconds) {
  Block block;
  block.lsid = lsid;
  block.hwType = builder::kGerman;
  block.hwVersion = 2;
  block.version = 2;
  block.gpsSeconds = seconds;
  block.gpsNanoseconds = nanoseconds;
  block.channel_mask = 0x3;
  block.info = std::vector<uint16_t>(12, 0);
  block.info[6] = 302;
  block.info[7] = 194;
  return block;
}

// The three blocks share one second and differ in nanoseconds: an ordinary stamp, an earlier one,
// and one just past the valid range.
TEST_F(SchemaRows, StationTimesAreSignedAndThresholdsOfAbsentChannelsNull) {
  Event event;
  event.event_version = 2;
  event.seconds = 1300000019;
  event.blocks = {germanBlock(7, 1300000019, 500003979), germanBlock(9, 1300000019, 500000000),
                  germanBlock(11, 1300000019, 1000000000)};
  open(event);
  const std::vector<Row> rows = stationRows();
  ASSERT_EQ(rows.size(), 3u);
  for (const Row& row : rows) ASSERT_EQ(row.size(), columns(Table::Stations).size());
  const auto time = [&](int i) { return cell(rows[i], Table::Stations, "gps_time_ns"); };
  // The second block is earlier than the first: 500000000 - 500003979 = -3979. An unsigned time
  // would wrap here instead of going negative.
  EXPECT_EQ(time(1).number - time(0).number, -3979);
  EXPECT_EQ(time(0).number, 1300000019500003979);
  // GPS time runs 18 leap seconds ahead of UTC on this date, so the text is not the GPS count
  // simply rewritten as a date.
  EXPECT_EQ(cell(rows[0], Table::Stations, "utc").text, "2021-03-17T07:06:41.500003979Z");
  EXPECT_EQ(cell(rows[0], Table::Stations, "signal_threshold_1").number, 302);
  EXPECT_EQ(cell(rows[0], Table::Stations, "signal_threshold_2").number, 194);
  // Channel 3 is not in mask 0x3, so its threshold is null rather than the 0 held by the unused
  // info words.
  EXPECT_TRUE(cell(rows[0], Table::Stations, "signal_threshold_3").null);
  // Null although channel 1 is present, so here the absent channel is not the reason.
  EXPECT_TRUE(cell(rows[0], Table::Stations, "noise_threshold_1").null);
  EXPECT_EQ(cell(rows[0], Table::Stations, "hardware").text, "german");
  EXPECT_EQ(cell(rows[0], Table::Stations, "channel_2").number, 1);
  EXPECT_EQ(cell(rows[0], Table::Stations, "channel_3").number, 0);
  EXPECT_EQ(cell(rows[0], Table::Stations, "from_utc").number, 0);
  // 10^9 nanoseconds is shown as it is, flagged, and gives no time.
  EXPECT_EQ(cell(rows[2], Table::Stations, "gps_nanoseconds").number, 1000000000);
  EXPECT_EQ(cell(rows[2], Table::Stations, "nanoseconds_valid").number, 0);
  EXPECT_TRUE(time(2).null);
  EXPECT_TRUE(cell(rows[2], Table::Stations, "utc").null);
}

// The first three cases vary the two versions: the stamp counts as UTC with both at 1, but not
// when either the event or its block has version 2. The last case has negative nanoseconds, which
// must be kept and flagged.
TEST_F(SchemaRows, EventTimesAndTheirScale) {
  struct Case {
    uint16_t eventVersion;
    uint16_t blockVersion;
    int32_t nanoseconds;
    bool fromUtc;
    bool valid;
  };
  const Case cases[] = {{2, 0, 5, false, true},
                        {1, 2, 5, false, true},
                        {1, 1, 5, true, true},
                        {2, 2, -5, false, false}};
  for (const Case& c : cases) {
    Event event;
    event.event_version = c.eventVersion;
    event.seconds = 1300000019;
    event.nanoseconds = c.nanoseconds;
    Block block = germanBlock(3, 1300000019, 0);
    block.version = c.blockVersion;
    event.blocks = {block};
    open(event);
    Row row;
    // The index is 4 although the file holds a single event: event_index comes from the caller,
    // not from the position in the run.
    quarvel::schema::eventRow(event_, {"f", 4, true}, row);
    ASSERT_EQ(row.size(), columns(Table::Events).size());
    EXPECT_EQ(cell(row, Table::Events, "event_index").number, 4);
    EXPECT_EQ(cell(row, Table::Events, "from_utc").number, c.fromUtc) << c.blockVersion;
    EXPECT_EQ(cell(row, Table::Events, "gps_nanoseconds").number, c.nanoseconds);
    EXPECT_EQ(cell(row, Table::Events, "nanoseconds_valid").number, c.valid);
    // The time is null exactly when the nanoseconds are invalid; the seconds are still given.
    EXPECT_EQ(cell(row, Table::Events, "gps_time_ns").null, !c.valid);
    const int64_t seconds = cell(row, Table::Events, "gps_seconds").number;
    EXPECT_EQ(seconds, c.fromUtc ? 1300000019 - 315964815 : 1300000019);
    if (c.valid) {
      // Every valid case has 5 nanoseconds. The product is about 1.3 * 10^18, which needs the
      // 64-bit type of seconds.
      EXPECT_EQ(cell(row, Table::Events, "gps_time_ns").number, seconds * 1000000000 + 5);
    }
  }
}

// Old and new layouts, hardware of every kind and an event without blocks.
TEST_F(SchemaRows, RowsOfMixedEvents) {
  Block dutch;
  dutch.lsid = 21;
  dutch.hwType = builder::kDutch;
  dutch.hwVersion = 3;
  dutch.version = 2;
  // Channels 1 and 3 are present and channel 2 is absent, so signal_threshold_2 must be null
  // below.
  dutch.channel_mask = 0x5;
  dutch.gpsSeconds = 1300000019;
  // The largest nanosecond value that is still valid.
  dutch.gpsNanoseconds = 999999999;
  dutch.trigger_flag = 0x80;
  dutch.info = std::vector<uint16_t>(19, 0);
  dutch.info[11] = 0x0201;  // big-endian 0x0102
  // Swapped like the word above, this reads 0x0003, the noise threshold of 3 expected below.
  dutch.info[15] = 0x0300;
  Block old = germanBlock(5, 1262304000, 7);
  old.version = 0;
  old.hwVersion = 0;
  Block dummy;
  dummy.lsid = 41;
  dummy.hwType = builder::kOspa;
  dummy.version = 2;
  Event first;
  first.event_id = 8;
  first.event_version = 1;
  first.seconds = 1262304000;
  // Past 999999999, so the event has no gps_time_ns even though its seconds are usable.
  first.nanoseconds = 1000000001;
  first.additional_info[1] = -3;
  first.blocks = {old, dutch, dummy, germanBlock(7, 1300000019, 500003979)};
  // The copy keeps the out-of-range nanoseconds; only the id, the version and the blocks change.
  Event second = first;
  second.event_id = 9;
  second.event_version = 2;
  second.blocks = {};
  EventFile().add(first).add(second).writeTo(path_.path());

  std::vector<Row> fromRun;
  quarvel::Run run;
  ASSERT_TRUE(run.open(path_.path()).ok());
  quarvel::EventView event;
  // Rows are laid out as each event followed by its stations: the first event is row 0, its four
  // blocks are rows 1 to 4, and the second event, which has no blocks, is row 5.
  for (int64_t index = 0; run.next(&event); ++index) {
    fromRun.emplace_back();
    quarvel::schema::eventRow(event, {"f", index, true}, fromRun.back());
    for (size_t block = 0; block < event.blockCount(); ++block) {
      fromRun.emplace_back();
      quarvel::schema::stationRow(event, block, {"f", index, true}, fromRun.back());
    }
  }
  ASSERT_EQ(fromRun.size(), 1u + 4u + 1u);
  for (const Row& row : fromRun) {
    EXPECT_TRUE(row.size() == columns(Table::Events).size() ||
                row.size() == columns(Table::Stations).size());
  }
  EXPECT_EQ(cell(fromRun[0], Table::Events, "event_id").number, 8);
  EXPECT_EQ(cell(fromRun[0], Table::Events, "nanoseconds_valid").number, 0);
  EXPECT_TRUE(cell(fromRun[0], Table::Events, "gps_time_ns").null);
  EXPECT_EQ(cell(fromRun[5], Table::Events, "event_id").number, 9);
  EXPECT_EQ(cell(fromRun[5], Table::Events, "event_index").number, 1);
  EXPECT_EQ(cell(fromRun[4], Table::Stations, "gps_time_ns").number, 1300000019500003979);
  // The old German block's stamp was stored in UTC, and so was the event's.
  EXPECT_EQ(cell(fromRun[1], Table::Stations, "from_utc").number, 1);
  // The event counts as UTC although three of its four blocks have version 2; the first block has
  // version 0.
  EXPECT_EQ(cell(fromRun[0], Table::Events, "from_utc").number, 1);
  EXPECT_EQ(cell(fromRun[2], Table::Stations, "signal_threshold_1").number, 0x0102);
  EXPECT_TRUE(cell(fromRun[2], Table::Stations, "signal_threshold_2").null);
  EXPECT_EQ(cell(fromRun[2], Table::Stations, "noise_threshold_1").number, 3);
  EXPECT_EQ(cell(fromRun[3], Table::Stations, "hardware").text, "dummy");
}

// The expected keys are taken from the column table itself, so a new record column needs no change
// here, while a schema that leaves it out fails.
TEST(SchemaJson, RecordsOfEachTableAndOfEither) {
  using Json = nlohmann::json;
  const Json stations = Json::parse(quarvel::schema::jsonSchema(Table::Stations));
  EXPECT_EQ(stations["$schema"], "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(stations["additionalProperties"], false);
  std::vector<std::string> expected;
  for (const Column* column : columns(Table::Stations, quarvel::schema::kRecords)) {
    expected.push_back(column->name);
  }
  // Compared as vectors, so the order must match too. Nullable columns are also required: a
  // missing value is written as null, not left out.
  EXPECT_EQ(stations["required"].get<std::vector<std::string>>(), expected);
  EXPECT_EQ(stations["properties"]["signal_threshold_3"]["type"], Json({"integer", "null"}));
  // The largest value of a 16-bit info word.
  EXPECT_EQ(stations["properties"]["signal_threshold_3"]["maximum"], 65535);
  EXPECT_EQ(stations["properties"]["gps_time_ns"]["description"],
            "time of the block since the GPS epoch 1980-01-06T00:00:00Z [ns]; null when "
            "gps_nanoseconds is outside 0 to 999999999");
  EXPECT_EQ(stations["properties"]["channel_1"]["type"], "boolean");
  // Without a table the schema accepts a record of either one, through one oneOf branch per table.
  const Json either = Json::parse(quarvel::schema::jsonSchema(std::nullopt));
  EXPECT_EQ(either["oneOf"].size(), 2u);
  EXPECT_EQ(either["$defs"]["event"]["properties"].size(),
            columns(Table::Events, quarvel::schema::kRecords).size());
}

}  // namespace
}  // namespace test_schema
