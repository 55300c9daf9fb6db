// The read-only subcommands on a run whose values are known: events and
// stations in their three formats, the info summary, and the record dumps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"

namespace {

using clitest::CliResult;
using clitest::encodedLength;
using clitest::knownEvents;
using clitest::lines;
using clitest::runCli;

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

class CliRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { clitest::writeKnownRun(run_); }
  clitest::TempDir dir_;
  const std::string run_ = dir_.path("kv000042.f0003");
};

std::vector<std::string> expectedEventCsv() {
  const std::vector<quarvel::writer::EventSpec> events = knownEvents();
  return {
      "event_id,run_id,run_ev_id,length,ls_count,first_ls_id,gps_seconds,nanoseconds,event_type,"
      "event_version,triggers",
      "101,42,1," + std::to_string(encodedLength(events[0])) + ",2,3,1300000000,500,1,2,self",
      "102,42,2," + std::to_string(encodedLength(events[1])) + ",2,12,1300000002,0,8,2,external-t3",
      "103,42,3," + std::to_string(encodedLength(events[2])) + ",1,3,1300000005,0,16,2,random"};
}

const std::vector<std::string> kStationCsv = {
    "event_id,index,lsid,hardware,hw_version,version,channels,tracelength,adc_resolution,"
    "sampling_freq,signal_thresholds,noise_thresholds,trigger_pos,gps_seconds,gps_nanoseconds,"
    "triggers",
    "101,0,3,german,2,2,1;2,8,12,80,300;310;-;-,-;-;-;-,3,1300000000,700,self",
    "101,1,7,dutch,3,2,1,4,12,200,400;-;-;-,40;-;-;-,0,1300000000,900,self",
    "102,0,12,french,1,2,2,4,16,180,-;200;-;-,-;-;-;-,0,1300000002,0,self",
    "102,1,30,ospa,0,2,-,0,12,0,-;-;-;-,-;-;-;-,0,1300000002,0,-",
    "103,0,3,german,2,2,1;2,8,12,80,300;310;-;-,-;-;-;-,3,1300000005,700,random"};

TEST_F(CliRecordsTest, EventsAsCsvGiveOneLinePerEvent) {
  const CliResult result = runCli({"events", run_, "--format", "csv"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(lines(result.out), expectedEventCsv());
}

TEST_F(CliRecordsTest, StationsAsCsvGiveOneLinePerBlockOfEveryEvent) {
  const CliResult result = runCli({"stations", run_, "--format", "csv"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(lines(result.out), kStationCsv);
}

TEST_F(CliRecordsTest, StationsOfOneEvent) {
  const CliResult result = runCli({"stations", run_, "--event", "102", "--format", "csv"});
  EXPECT_EQ(result.status, 0);
  const std::vector<std::string> expected = {kStationCsv[0], kStationCsv[3], kStationCsv[4]};
  EXPECT_EQ(lines(result.out), expected);
}

// The text tables hold the same cells as the CSV, in aligned columns.
TEST_F(CliRecordsTest, TextTablesHoldTheCsvCells) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> csv;
  };
  const Case cases[] = {{{"events", run_}, expectedEventCsv()}, {{"stations", run_}, kStationCsv}};
  for (const Case& c : cases) {
    const CliResult result = runCli(c.args);
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> text = lines(result.out);
    ASSERT_EQ(text.size(), c.csv.size()) << c.args[0];
    for (size_t i = 0; i < text.size(); ++i) {
      EXPECT_EQ(fieldsOf(text[i], ' '), fieldsOf(c.csv[i], ',')) << c.args[0] << " line " << i;
    }
    // Columns line up: every cell of a row starts where its heading starts.
    const size_t triggers = text[0].find("triggers");
    for (size_t i = 1; i < text.size(); ++i) {
      EXPECT_EQ(text[i].find_last_of(' ') + 1, triggers) << c.args[0] << " line " << i;
    }
  }
}

TEST_F(CliRecordsTest, JsonLinesCarryTypedValues) {
  const CliResult events = runCli({"events", run_, "--format", "json"});
  ASSERT_EQ(events.status, 0);
  const std::vector<std::string> eventLines = lines(events.out);
  ASSERT_EQ(eventLines.size(), 3u);
  const nlohmann::json second = nlohmann::json::parse(eventLines[1]);
  EXPECT_EQ(second["event_id"], 102);
  EXPECT_EQ(second["gps_seconds"], 1300000002u);
  EXPECT_EQ(second["triggers"], nlohmann::json::array({"external-t3"}));

  const CliResult stations = runCli({"stations", run_, "--event", "101", "--format", "json"});
  ASSERT_EQ(stations.status, 0);
  const std::vector<std::string> stationLines = lines(stations.out);
  ASSERT_EQ(stationLines.size(), 2u);
  const nlohmann::json german = nlohmann::json::parse(stationLines[0]);
  EXPECT_EQ(german["hardware"], "german");
  EXPECT_EQ(german["channels"], nlohmann::json::array({1, 2}));
  EXPECT_EQ(german["signal_thresholds"], nlohmann::json::parse("[300, 310, null, null]"));
  EXPECT_EQ(german["noise_thresholds"], nlohmann::json::parse("[null, null, null, null]"));
  const nlohmann::json dutch = nlohmann::json::parse(stationLines[1]);
  EXPECT_EQ(dutch["noise_thresholds"], nlohmann::json::parse("[40, null, null, null]"));
  EXPECT_EQ(dutch["gps_nanoseconds"], 900);
}

TEST_F(CliRecordsTest, EmptyRunKeepsTheHeadingLine) {
  const std::string empty = dir_.path("empty");
  clitest::writeRun(empty, {});
  const CliResult csv = runCli({"events", empty, "--format", "csv"});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(lines(csv.out), std::vector<std::string>{expectedEventCsv()[0]});
  const CliResult json = runCli({"stations", empty, "--format", "json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, "");
}

TEST_F(CliRecordsTest, InfoSummarisesNameHeaderEventsAndStations) {
  const CliResult result = runCli({"info", run_});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> expected = {
      run_,
      "  file name         run 42, file 3, mode 1",
      "  file header       run 42, file 3, mode 1, events 101 to 103, times 1300000000 to "
      "1300000005",
      "  events            3",
      "  event ids         101 to 103",
      "  gps time          1300000000.000000500 to 1300000005.000000000",
      "  station blocks    5",
      "  hardware          dutch v3 1, french v1 1, german v2 2, ospa v0 1",
      "  channel masks     0x0 1, 0x1 1, 0x2 1, 0x3 2",
      "  trace lengths     0 1, 4 2, 8 2",
      "  event triggers    external-t3 1, random 1, self 1",
      "  station triggers  random 1, self 3",
      "  inconsistent      0 events"};
  EXPECT_EQ(lines(result.out), expected);
}

TEST_F(CliRecordsTest, InfoOfSeveralFilesAndAsJson) {
  const std::string other = dir_.path("run.dat");
  clitest::writeRun(other, {knownEvents()[1]});
  const CliResult text = runCli({"info", run_, other});
  EXPECT_EQ(text.status, 0);
  const std::vector<std::string> all = lines(text.out);
  ASSERT_EQ(all.size(), 13u + 1u + 13u);
  EXPECT_EQ(all[13], "");
  EXPECT_EQ(all[14], other);
  EXPECT_EQ(all[15], "  file name         not a DAQ file name");

  const CliResult json = runCli({"info", "--format", "json", run_, other});
  EXPECT_EQ(json.status, 0);
  const std::vector<std::string> records = lines(json.out);
  ASSERT_EQ(records.size(), 2u);
  const nlohmann::json first = nlohmann::json::parse(records[0]);
  EXPECT_EQ(first["file_name"]["run_id"], 42);
  EXPECT_EQ(first["events"], 3);
  EXPECT_EQ(first["hardware"]["german v2"], 2);
  EXPECT_EQ(first["last_event"]["gps_time"], "1300000005.000000000");
  const nlohmann::json second = nlohmann::json::parse(records[1]);
  EXPECT_EQ(second["file_name"]["valid"], false);
  EXPECT_EQ(second["first_event"]["event_id"], 102);
  EXPECT_EQ(second["inconsistent_events"], 0);
}

// A file name is any bytes; JSON needs UTF-8, so the others are replaced.
TEST_F(CliRecordsTest, InfoAsJsonOfANameThatIsNotUtf8) {
  const std::string odd = dir_.path("run\xff.dat");
  clitest::writeKnownRun(odd);
  const CliResult result = runCli({"info", "--format", "json", odd});
  EXPECT_EQ(result.status, 0);
  const nlohmann::json summary = nlohmann::json::parse(result.out);
  EXPECT_EQ(summary["file"], dir_.path("run\xef\xbf\xbd.dat"));
  EXPECT_EQ(summary["events"], 3);
}

// A block that claims a trace it does not carry is flagged; reading it is fine.
TEST_F(CliRecordsTest, InfoCountsInconsistentEvents) {
  builder::Block good;
  good.lsid = 4;
  good.info = std::vector<uint16_t>(12, 0);
  builder::Block bad = good;
  bad.channel_mask = 0x1;
  bad.tracelength = 100;  // but no ADC bytes
  builder::Event first;
  first.event_id = 1;
  first.blocks = {good};
  builder::Event second;
  second.event_id = 2;
  second.blocks = {good, bad};
  const std::string path = dir_.path("flagged");
  builder::EventFile().add(first).add(second).writeTo(path);
  const CliResult result = runCli({"info", path});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(lines(result.out).back(), "  inconsistent      1 events");
}

// The dumps are the library's own texts, one after the other.
TEST_F(CliRecordsTest, DumpPrintsTheLibraryDumps) {
  ASSERT_TRUE(openKovoEventFile(run_.c_str()));
  const std::string header = kovo::dumpKovoFileHeader(getKovoFileHeader());
  ASSERT_NE(getNextKovoEvent(), nullptr);  // event 102
  const std::string event = kovo::dumpEventShort(actEvent.getEvent());
  const std::string french = kovo::dumpLSData(getKovoEventLsDataFromIndex(0));
  const std::string dummy = kovo::dumpLSData(getKovoEventLsDataFromIndex(1));
  const std::string frenchShort = kovo::dumpLSDataShort(getKovoEventLsDataFromIndex(0));
  closeKovoEventFile();

  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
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
