// The read-only subcommands on a run whose values are known: events and
// stations in their three formats, the info summary, and the record dumps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"

namespace test_cli_records {
namespace {

using clitest::CliResult;
using clitest::encodedLength;
using clitest::knownEvents;
using clitest::lines;
using clitest::runCli;

// Splits a line in one of two ways. A space stands for any run of white space, so the padding of
// aligned columns gives no empty cells. Any other separator keeps the empty cells between two
// separators, but std::getline yields nothing after a final one: "a,,b," gives "a", "" and "b". A
// caller whose last cell may be empty therefore appends one more separator. Quotes have no special
// meaning here.
std::vector<std::string> fieldsOf(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream stream(line);
  std::string field;
  if (separator == ' ') {
    while (stream >> field) fields.push_back(field);
  } else {
    while (std::getline(stream, field, separator)) fields.push_back(field);
  }
  return fields;
}

// Each test gets its own directory with a freshly written known run in it, so a test may add files
// without disturbing the others.
class CliRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { clitest::writeKnownRun(run_); }
  clitest::TempDir dir_;
  // Must stay declared after dir_: members are initialised in the order of their declaration, and
  // this path is built from that directory.
  const std::string run_ = dir_.path("kv000042.f0003");
};

// The heading comes first, then one row per event in file order, so row i + 1 belongs to event
// index i. Apart from the file and the length, the cells are written out by hand, which keeps the
// check independent of the tool's own arithmetic. The UTC cells are 18 leap seconds behind GPS:
// 1300000000 s after 1980-01-06 is 07:06:40 without them and 07:06:22 with them.
std::vector<std::string> expectedEventCsv(const std::string& file) {
  const std::vector<quarvel::writer::EventSpec> events = knownEvents();
  // The length depends on how the event is encoded, so it is computed from the same specification
  // the run was written from.
  const auto length = [&](int i) { return std::to_string(encodedLength(events[i])); };
  return {
      "file,event_index,event_id,run_id,running_event_id,length,ls_count,first_ls_id,event_type,"
      "event_version,gps_seconds,gps_nanoseconds,nanoseconds_valid,gps_time_ns,utc,from_utc,"
      "additional_info_0,additional_info_1,is_self_triggered,is_external_el_trigger,"
      "is_calib_trigger,is_random_trigger,is_external_t3_trigger",
      file + ",0,101,42,1," + length(0) +
          ",2,3,1,2,1300000000,500,true,1300000000000000500,2021-03-17T07:06:22.000000500Z,"
          "false,0,0,true,false,false,false,false",
      file + ",1,102,42,2," + length(1) +
          ",2,12,8,2,1300000002,0,true,1300000002000000000,2021-03-17T07:06:24.000000000Z,"
          "false,0,0,false,false,false,false,true",
      file + ",2,103,42,3," + length(2) +
          ",1,3,16,2,1300000005,0,true,1300000005000000000,2021-03-17T07:06:27.000000000Z,"
          "false,0,0,false,false,false,true,false"};
}

// Row 0 is the heading; rows 1 and 2 are the blocks of event 101, rows 3 and 4 those of event 102,
// and row 5 the one of event 103. Other tests pick rows by these positions. A threshold that does
// not apply is an empty cell, not a zero: the french block with mask 2 has only its second
// channel, so signal_threshold_1 is empty and signal_threshold_2 is 200.
std::vector<std::string> expectedStationCsv(const std::string& file) {
  return {
      "file,event_index,event_id,station_index,lsid,hardware,hardware_type,hardware_version,"
      "version,length,event_nr,header_length,info_size,channel_mask,channel_count,channel_1,"
      "channel_2,channel_3,channel_4,tracelength,adc_resolution,sampling_freq,"
      "signal_threshold_1,signal_threshold_2,signal_threshold_3,signal_threshold_4,"
      "noise_threshold_1,noise_threshold_2,noise_threshold_3,noise_threshold_4,trigger_flag,"
      "trigger_pos,gps_seconds,gps_nanoseconds,nanoseconds_valid,gps_time_ns,utc,from_utc,"
      "is_self_triggered,is_external_el_trigger,is_calib_trigger,is_random_trigger,"
      "is_external_t3_trigger,is_external_fd_t3_trigger,is_external_gui_t3_trigger,"
      "is_external_sd_t3_trigger",
      file +
          ",0,101,0,3,german,3,2,2,39,0,24,12,3,2,true,true,false,false,8,12,80,300,310,,,,,,,"
          "1,3,1300000000,700,true,1300000000000000700,2021-03-17T07:06:22.000000700Z,false,"
          "true,false,false,false,false,false,false,false",
      file +
          ",0,101,1,7,dutch,1,3,2,37,0,31,19,1,1,true,false,false,false,4,12,200,400,,,,40,,,,"
          "128,0,1300000000,900,true,1300000000000000900,2021-03-17T07:06:22.000000900Z,false,"
          "true,false,false,false,false,false,false,false",
      file +
          ",1,102,0,12,french,2,1,2,31,0,24,12,2,1,false,true,false,false,4,16,180,,200,,,,,,,"
          "1,0,1300000002,0,true,1300000002000000000,2021-03-17T07:06:24.000000000Z,false,"
          "true,false,false,false,false,false,false,false",
      file +
          ",1,102,1,30,dummy,7,0,2,15,0,12,0,0,0,false,false,false,false,0,12,0,,,,,,,,,"
          "0,0,1300000002,0,true,1300000002000000000,2021-03-17T07:06:24.000000000Z,false,"
          "false,false,false,false,false,false,false,false",
      file +
          ",2,103,0,3,german,3,2,2,39,0,24,12,3,2,true,true,false,false,8,12,80,300,310,,,,,,,"
          "32,3,1300000005,700,true,1300000005000000700,2021-03-17T07:06:27.000000700Z,false,"
          "false,false,false,true,false,false,false,false"};
}

TEST_F(CliRecordsTest, EventsAsCsvGiveOneLinePerEvent) {
  const CliResult result = runCli({"events", run_, "--format", "csv"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(lines(result.out), expectedEventCsv(run_));
}

// Five blocks in three events give six lines with the heading; the event columns repeat for the
// blocks of the same event.
TEST_F(CliRecordsTest, StationsAsCsvGiveOneLinePerBlockOfEveryEvent) {
  const CliResult result = runCli({"stations", run_, "--format", "csv"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(lines(result.out), expectedStationCsv(run_));
}

// A directory stands for the files in it named as the DAQ names its files,
// in name order; other files of the same length of name are no run files.
TEST_F(CliRecordsTest, ADirectoryStandsForItsRunFilesByName) {
  // Sorts after kv000042.f0003, since the names first differ where one has '0' and the other 't'.
  // That is why the rows of run_ are expected first.
  const std::string second = dir_.path("kvt000042.f0004");
  clitest::writeKnownRun(second);
  // Both names have 14 characters, as kv000042.f0003 has, and the second differs from a run file's
  // name in little but its first two letters. If either were opened as a run, its text would bring
  // an error line and a failing status.
  for (const std::string name : {"notes_2021.txt", "xy000042.f0001"}) {
    builder::writeBytes(dir_.path(name), {'n', 'o', 't', 'e', 's', '\n'});
  }
  const std::vector<std::string> one = expectedEventCsv(run_);
  std::vector<std::string> both = one;
  for (const std::string& line : expectedEventCsv(second)) {
    // The heading is printed once for the whole command, not once per file, so the second file
    // adds only its rows.
    if (line != one[0]) both.push_back(line);
  }
  const CliResult events = runCli({"events", dir_.path(""), "--format", "csv"});
  EXPECT_EQ(events.status, 0);
  EXPECT_EQ(events.err, "");
  EXPECT_EQ(lines(events.out), both);
  for (const std::string& command : {"info", "check"}) {
    const CliResult result = runCli({command, dir_.path("")});
    EXPECT_EQ(result.status, 0) << command;
    EXPECT_EQ(result.err, "") << command;
  }
}

TEST_F(CliRecordsTest, StationsOfOneEvent) {
  const CliResult result = runCli({"stations", run_, "--event", "102", "--format", "csv"});
  EXPECT_EQ(result.status, 0);
  const std::vector<std::string> all = expectedStationCsv(run_);
  // Rows 3 and 4 are the two blocks of event 102, after the heading and the two blocks of event
  // 101.
  const std::vector<std::string> expected = {all[0], all[3], all[4]};
  EXPECT_EQ(lines(result.out), expected);
}

// The text tables hold a selection of the CSV's cells, '-' for an empty one,
// in aligned columns.
TEST_F(CliRecordsTest, TextTablesHoldTheCsvCells) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> csv;
    std::string heading;
  };
  // The headings are spelled out here, so a column added to a text table, dropped or moved makes
  // the test fail even when its cells agree with the CSV.
  const Case cases[] = {
      {{"events", run_},
       expectedEventCsv(run_),
       "file event_id running_event_id ls_count gps_time_ns utc"},
      {{"stations", run_},
       expectedStationCsv(run_),
       "file event_id station_index lsid hardware hardware_version version channel_1 channel_2 "
       "channel_3 channel_4 tracelength sampling_freq signal_threshold_1 signal_threshold_2 "
       "signal_threshold_3 signal_threshold_4 noise_threshold_1 noise_threshold_2 "
       "noise_threshold_3 noise_threshold_4 trigger_pos gps_time_ns utc"}};
  for (const Case& c : cases) {
    const CliResult result = runCli(c.args);
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> text = lines(result.out);
    // Has to stop the test on a mismatch, because the loop below uses the same index for the text
    // lines and the CSV rows.
    ASSERT_EQ(text.size(), c.csv.size()) << c.args[0];
    const std::vector<std::string> heading = fieldsOf(text[0], ' ');
    EXPECT_EQ(fieldsOf(c.heading, ' '), heading);
    const std::vector<std::string> csvHeading = fieldsOf(c.csv[0], ',');
    for (size_t i = 1; i < text.size(); ++i) {
      // The extra comma keeps a last cell that is empty: without it fieldsOf would return one cell
      // too few for such a row.
      const std::vector<std::string> csv = fieldsOf(c.csv[i] + ",", ',');
      std::vector<std::string> expected;
      for (const std::string& name : heading) {
        // Cells are found by column name, since the text table shows only some of the CSV's
        // columns. A name the CSV lacks gives the number of headings, which the next check rejects
        // before it is used as an index.
        const size_t at =
            std::find(csvHeading.begin(), csvHeading.end(), name) - csvHeading.begin();
        ASSERT_LT(at, csv.size()) << name;
        expected.push_back(csv[at].empty() ? "-" : csv[at]);
      }
      EXPECT_EQ(fieldsOf(text[i], ' '), expected) << c.args[0] << " line " << i;
      // Columns line up: the last cell starts where its heading starts.
      EXPECT_EQ(text[i].find_last_of(' ') + 1, text[0].find(" utc") + 1) << c.args[0];
    }
  }
}

TEST_F(CliRecordsTest, EmptyRunKeepsTheHeadingLine) {
  const std::string empty = dir_.path("empty");
  clitest::writeRun(empty, {});
  const CliResult csv = runCli({"events", empty, "--format", "csv"});
  EXPECT_EQ(csv.status, 0);
  // The CSV heading does not depend on there being events, so a script can read the columns of an
  // empty run as well.
  EXPECT_EQ(lines(csv.out), std::vector<std::string>{expectedEventCsv(empty)[0]});
  const CliResult json = runCli({"stations", empty, "--format", "json"});
  EXPECT_EQ(json.status, 0);
  // JSON output is one object per line without a heading, so no records means no output at all.
  EXPECT_EQ(json.out, "");
}

TEST_F(CliRecordsTest, InfoSummarisesNameHeaderEventsAndStations) {
  const CliResult result = runCli({"info", run_});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // The counts can be followed in expectedStationCsv. The trace length 4 occurs twice, for the
  // dutch and the french block, and mask 0x3 twice, for the two german ones. Hardware is listed by
  // its type number, which puts dummy (7) last. The station triggers add up to 4 for 5 blocks
  // because the dummy block carries no trigger.
  const std::vector<std::string> expected = {
      run_,
      "  file name         run 42, file 3, mode 1",
      "  file header       run 42, file 3, mode 1, events 101 to 103, times 1300000000 to "
      "1300000005",
      "  events            3",
      "  event ids         101 to 103",
      "  first time        1300000000.000000500 s GPS (2021-03-17T07:06:22.000000500Z)",
      "  last time         1300000005.000000000 s GPS (2021-03-17T07:06:27.000000000Z)",
      "  station blocks    5",
      "  hardware          dutch v3 1, french v1 1, german v2 2, dummy v0 1",
      "  channel masks     0x0 1, 0x1 1, 0x2 1, 0x3 2",
      "  trace lengths     0 1, 4 2, 8 2",
      "  event triggers    external_t3 1, random 1, self 1",
      "  station triggers  random 1, self 3",
      "  inconsistent      0 events"};
  EXPECT_EQ(lines(result.out), expected);
}

TEST_F(CliRecordsTest, InfoOfSeveralFilesAndAsJson) {
  const std::string other = dir_.path("run.dat");
  // Holds event 102 alone, so that values read from this file differ from those of run_.
  clitest::writeRun(other, {knownEvents()[1]});
  const CliResult text = runCli({"info", run_, other});
  EXPECT_EQ(text.status, 0);
  const std::vector<std::string> all = lines(text.out);
  // Each summary has 14 lines, as in the test above, with one blank line between the two: the
  // second summary starts at index 15.
  ASSERT_EQ(all.size(), 14u + 1u + 14u);
  EXPECT_EQ(all[14], "");
  EXPECT_EQ(all[15], other);
  EXPECT_EQ(all[16], "  file name         not a DAQ file name");

  const CliResult json = runCli({"info", "--format", "json", run_, other});
  EXPECT_EQ(json.status, 0);
  // One JSON object per file, each on its own line and in the order of the arguments, so the lines
  // can be parsed one by one.
  const std::vector<std::string> records = lines(json.out);
  ASSERT_EQ(records.size(), 2u);
  const nlohmann::json first = nlohmann::json::parse(records[0]);
  EXPECT_EQ(first["file_name"]["run_id"], 42);
  EXPECT_EQ(first["events"], 3);
  EXPECT_EQ(first["hardware"]["german v2"], 2);
  EXPECT_EQ(first["last_event"]["gps_time_ns"], 1300000005000000000);
  EXPECT_EQ(first["last_event"]["utc"], "2021-03-17T07:06:27.000000000Z");
  const nlohmann::json second = nlohmann::json::parse(records[1]);
  EXPECT_EQ(second["file_name"]["valid"], false);
  // The first event is the one stored first in this file, which is event 102 here.
  EXPECT_EQ(second["first_event"]["event_id"], 102);
  EXPECT_EQ(second["inconsistent_events"], 0);
}

// Info counts the station trigger kinds the stations table flags, the German
// T3 sources too.
TEST_F(CliRecordsTest, InfoCountsTheTriggerKindsOfTheStationsTable) {
  using quarvel::writer::TriggerKind;
  std::vector<quarvel::writer::EventSpec> events = knownEvents();
  // One added event for each inner list. The last has two kinds on a single block, so that block
  // has to count once under each of them.
  const std::vector<std::vector<TriggerKind>> kinds = {
      {TriggerKind::ExternalFDT3},
      {TriggerKind::ExternalSDT3},
      {TriggerKind::ExternalGuiT3, TriggerKind::Random}};
  for (size_t i = 0; i < kinds.size(); ++i) {
    quarvel::writer::EventSpec event = events[0];
    event.eventId = 200 + static_cast<int>(i);
    // Only the first block, the german one, gets new kinds. The dutch block of each copy stays
    // self-triggered, so the three copies add three to the three self triggers of the known run.
    event.stations[0].triggerKinds = kinds[i];
    events.push_back(event);
  }
  const std::string run = dir_.path("kv000042.f0009");
  clitest::writeRun(run, events);
  // Has to start as an object: a default json value is null, and value() below throws on anything
  // but an object.
  nlohmann::json flagged = nlohmann::json::object();
  const CliResult stations = runCli({"stations", run, "--format", "json"});
  ASSERT_EQ(stations.status, 0) << stations.err;
  for (const std::string& line : lines(stations.out)) {
    const nlohmann::json row = nlohmann::json::parse(line);
    for (const auto& [name, value] : row.items()) {
      // The prefix is tested first because get<bool>() throws on a cell that is not a boolean,
      // such as a number or a string.
      if (name.rfind("is_", 0) != 0 || !value.get<bool>()) continue;
      // Turns a column name into the key info uses, by cutting "is_" and "_trigger":
      // is_external_sd_t3_trigger has 25 characters, and the 14 from position 3 on are
      // external_sd_t3. The self trigger column ends in "_triggered" instead and needs its own
      // case.
      const std::string kind =
          name == "is_self_triggered"
              ? "self"
              : name.substr(3, name.size() - 3 - std::string("_trigger").size());
      flagged[kind] = flagged.value(kind, 0) + 1;
    }
  }
  // Makes sure the german T3 sources reached the table: if both commands missed them, the
  // comparison below would still hold.
  ASSERT_GT(flagged.value("external_sd_t3", 0), 0) << flagged.dump();
  const CliResult info = runCli({"info", run, "--format", "json"});
  ASSERT_EQ(info.status, 0) << info.err;
  // The objects are compared whole, so info may neither leave out a kind the table flags nor list
  // one with a count of zero.
  EXPECT_EQ(nlohmann::json::parse(info.out)["station_triggers"], flagged);
}

// The UTC times are counted with the table of leap seconds: one that cannot
// be read ends the subcommands that show them with its line, instead of a
// utc that is null against its column's rule.
TEST_F(CliRecordsTest, ATableOfLeapSecondsThatCannotBeReadIsReported) {
  const std::string run = dir_.path("kv000042.f0001");
  clitest::writeKnownRun(run);
  const std::string garbage = dir_.path("leap-seconds.list");
  builder::writeBytes(garbage, {'x', '\n'});
  struct Case {
    std::string table;
    std::string line;
  };
  // Two ways to fail, each with its own message: a path where there is no file, and a file whose
  // first line is not a table entry.
  const Case cases[] = {
      {dir_.path("none"), "quarvel: " + dir_.path("none") +
                              ": cannot read the table of leap seconds: No such file or directory"},
      {garbage, "quarvel: " + garbage +
                    ": not a table of leap seconds: line 1: not \"NTP-seconds TAI-UTC\""},
  };
  for (const Case& c : cases) {
    setenv("QUARVEL_LEAP_SECONDS", c.table.c_str(), 1);
    // Covers the three subcommands and the three formats: events as text, stations as CSV and info
    // as JSON.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"events", run},
                                                 {"stations", run, "--format", "csv"},
                                                 {"info", run, "--format", "json"}}) {
      const CliResult result = runCli(args);
      EXPECT_EQ(result.status, 1) << args[0];
      // Nothing may come out before the failure, not even a heading, so a reader of the output
      // never gets half a table.
      EXPECT_EQ(result.out, "") << args[0];
      EXPECT_EQ(result.err, c.line + "\n") << args[0];
    }
  }
  // The variable belongs to the whole test process, so it would reach the run below and later
  // tests. The loops above use EXPECT, which does not return, and so a failed check still gets
  // here.
  unsetenv("QUARVEL_LEAP_SECONDS");
  const CliResult shown = runCli({"events", run, "--format", "json"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(nlohmann::json::parse(lines(shown.out)[0])["utc"], "2021-03-17T07:06:22.000000500Z");
}

// A file name is any bytes; JSON needs UTF-8, so the others are replaced.
TEST_F(CliRecordsTest, InfoAsJsonOfANameThatIsNotUtf8) {
  // The byte 0xFF occurs nowhere in valid UTF-8. The dot after it also ends the hexadecimal
  // escape, which would otherwise take in further hex digits.
  const std::string odd = dir_.path("run\xff.dat");
  clitest::writeKnownRun(odd);
  const CliResult result = runCli({"info", "--format", "json", odd});
  EXPECT_EQ(result.status, 0);
  const nlohmann::json summary = nlohmann::json::parse(result.out);
  // The three bytes are U+FFFD, the replacement character, in UTF-8. One of them stands for the
  // one bad byte, and the rest of the name is unchanged.
  EXPECT_EQ(summary["file"], dir_.path("run\xef\xbf\xbd.dat"));
  EXPECT_EQ(summary["events"], 3);
}

// A block that claims a trace it does not carry is flagged; reading it is fine.
TEST_F(CliRecordsTest, InfoCountsInconsistentEvents) {
  builder::Block good;
  good.lsid = 4;
  good.info = std::vector<uint16_t>(12, 0);
  // Differs from the good block only in the two claims below, one channel and 100 samples, so
  // nothing else can be what gets it flagged.
  builder::Block bad = good;
  bad.channel_mask = 0x1;
  bad.tracelength = 100;  // but no ADC bytes
  builder::Event first;
  first.event_id = 1;
  first.blocks = {good};
  builder::Event second;
  second.event_id = 2;
  // A good block beside the bad one: the event counts once as inconsistent, and the first event,
  // with only a good block, does not count.
  second.blocks = {good, bad};
  const std::string path = dir_.path("flagged");
  builder::EventFile().add(first).add(second).writeTo(path);
  const CliResult result = runCli({"info", path});
  // Inconsistent events are reported in the summary and do not make the command fail.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(lines(result.out).back(), "  inconsistent      1 events");
}

// The dumps are the library's own texts, one after the other.
TEST_F(CliRecordsTest, DumpPrintsTheLibraryDumps) {
  // The expected texts come from the library called directly. It keeps the open file and the
  // current event in global state, so the order counts: open, move to the event, take every text
  // as a string, then close.
  ASSERT_TRUE(openKovoEventFile(run_.c_str()));
  const std::string header = kovo::dumpKovoFileHeader(getKovoFileHeader());
  // Opening already stands on the first event, 101, so a single step reaches the one the commands
  // below ask for.
  ASSERT_NE(getNextKovoEvent(), nullptr);  // event 102
  const std::string event = kovo::dumpEventShort(actEvent.getEvent());
  // Index 0 is station 12 and index 1 is station 30, in the order of the blocks in the event. The
  // tool is given station numbers instead.
  const std::string french = kovo::dumpLSData(getKovoEventLsDataFromIndex(0));
  const std::string dummy = kovo::dumpLSData(getKovoEventLsDataFromIndex(1));
  const std::string frenchShort = kovo::dumpLSDataShort(getKovoEventLsDataFromIndex(0));
  closeKovoEventFile();

  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Without --station all blocks follow the event text in file order; with it, only the named one
  // does. --short changes the station text alone, as the event text is the same in all three
  // cases, and --header puts the file header first although it is the last argument.
  const Case cases[] = {
      {{"dump", run_, "--event", "102"}, event + french + dummy},
      {{"dump", run_, "--event", "102", "--station", "30"}, event + dummy},
      {{"dump", run_, "--event", "102", "--station", "12", "--short", "--header"},
       header + event + frenchShort},
  };
  for (const Case& c : cases) {
    const CliResult result = runCli(c.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.expected) << c.args.back();
  }
}

}  // namespace
}  // namespace test_cli_records
