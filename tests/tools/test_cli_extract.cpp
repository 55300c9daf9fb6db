// quarvel extract: chosen events copied byte for byte into a new run file,
// which is read back before the count is reported.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/builder/event_file_builder.h"
#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"

namespace test_cli_extract {
namespace {

using clitest::CliResult;
using clitest::lines;
using clitest::readFile;
using clitest::runCli;

// Each test starts from the known run of three events, 101 to 103, in in_, with no file at out_
// yet.
class CliExtractTest : public ::testing::Test {
 protected:
  void SetUp() override { clitest::writeKnownRun(in_); }
  // Gives no selection when the list is empty, which must copy every event.
  CliResult extract(const std::vector<std::string>& selections) {
    std::vector<std::string> args = {"extract", in_, "-o", out_};
    args.insert(args.end(), selections.begin(), selections.end());
    return runCli(args);
  }
  // The event identifiers of a run file, read by the tool itself.
  std::vector<std::string> idsOf(const std::string& path) {
    // In JSON format the tool prints one object per line. The status is checked too, so an output
    // that cannot be read back fails the test even when no identifiers are expected.
    const CliResult result = runCli({"events", path, "--format", "json"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> ids;
    for (const std::string& line : lines(result.out)) {
      ids.push_back(std::to_string(nlohmann::json::parse(line)["event_id"].get<int>()));
    }
    return ids;
  }
  bool exists(const std::string& path) { return std::fopen(path.c_str(), "rb") != nullptr; }

  // Must stay above the two paths: members are initialized in the order of their declaration, and
  // both paths are made from it.
  clitest::TempDir dir_;
  const std::string in_ = dir_.path("in");
  const std::string out_ = dir_.path("out");
};

TEST_F(CliExtractTest, EveryEventIsCopiedByteForByte) {
  const CliResult result = extract({});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "extracted 3 of 3 events from " + in_ + " to " + out_ + "\n");
  // The file header is replaced by the one for extractions, so only the bytes from 40 on can be
  // compared with the input.
  EXPECT_EQ(readFile(out_), clitest::extractionHeader() + readFile(in_).substr(40));
}

TEST_F(CliExtractTest, SelectionsAllMustHold) {
  struct Case {
    std::vector<std::string> selections;
    std::vector<std::string> ids;
  };
  // Within one option a list means any of its values: "3,30" takes events that have either
  // station. Separate options narrow each other, so "3" with a start at 1300000001 leaves only
  // 103. Both time limits are inclusive, as the case with equal limits shows, and "--every 2"
  // takes the first and third events.
  const Case cases[] = {
      {{"--events", "101,103"}, {"101", "103"}},
      {{"--events", "102-200"}, {"102", "103"}},
      {{"--every", "2"}, {"101", "103"}},
      {{"--stations", "12"}, {"102"}},
      {{"--stations", "3,30"}, {"101", "102", "103"}},
      {{"--from", "1300000001"}, {"102", "103"}},
      {{"--to", "1300000002"}, {"101", "102"}},
      // Event 101 is at 1300000000 s 500 ns: times are compared to the nanosecond.
      {{"--from", "1300000000.000000501"}, {"102", "103"}},
      {{"--from", "1300000000.0000005", "--to", "1300000000.0000005"}, {"101"}},
      {{"--to", "1300000000.000000499"}, {}},
      {{"--stations", "3", "--from", "1300000001"}, {"103"}},
      {{"--every", "2", "--events", "102"}, {}},  // 102 is there, only not chosen
      {{"--stations", "99"}, {}},
  };
  for (const Case& c : cases) {
    const CliResult result = extract(c.selections);
    // A selection that fits no event is a success with a count of 0, not an error.
    EXPECT_EQ(result.status, 0) << c.selections[0] << ": " << result.err;
    EXPECT_EQ(result.out, "extracted " + std::to_string(c.ids.size()) + " of 3 events from " + in_ +
                              " to " + out_ + "\n");
    EXPECT_EQ(idsOf(out_), c.ids) << c.selections[0] << " " << c.selections[1];
  }
}

// Of the numbers asked for, 500 and 600 stand alone and are missing, which makes the status 1; 104
// to 110 come from a range and are not mentioned. The events that were found are written all the
// same.
TEST_F(CliExtractTest, RequestedEventsMissingFromTheInputAreReported) {
  // Numbers given one by one must be there; a range chooses among those that are.
  const CliResult result = extract({"--events", "101,500,103-110,600"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "extracted 2 of 3 events from " + in_ + " to " + out_ + "\n");
  EXPECT_EQ(result.err, "quarvel: " + in_ + ": no event with identifier 500, 600\n");
  EXPECT_EQ(idsOf(out_), (std::vector<std::string>{"101", "103"}));
}

// Positions count from 0 in file order; a run may hold two events with one
// identifier, and a position names exactly one of them.
class CliExtractByPositionTest : public CliExtractTest {
 protected:
  void SetUp() override {
    // The events are kept in a member so that the expected output can be worked out from their
    // encoded lengths.
    events_ = clitest::knownEvents();
    events_[2].eventId = events_[0].eventId;  // 101 at positions 0 and 2
    clitest::writeRun(in_, events_);
  }
  // The output extract writes for the events at `positions` of the input.
  std::string expectedOutput(const std::vector<size_t>& positions) {
    // Builds the expected file from the bytes of the input itself, cutting events out at offsets
    // summed from their lengths. `positions` must be in file order and count in events_, not in
    // what a damaged file still shows.
    const std::string input = readFile(in_);
    std::vector<size_t> begins;
    size_t begin = 40;
    for (const auto& event : events_) {
      begins.push_back(begin);
      begin += clitest::encodedLength(event);
    }
    std::string bytes = clitest::extractionHeader();
    for (size_t position : positions) {
      bytes += input.substr(begins[position], clitest::encodedLength(events_[position]));
    }
    return bytes;
  }
  // `of` is the number of events the tool finds, which falls below 3 when the input is damaged.
  std::string extractedLine(size_t count, size_t of = 3) {
    return "extracted " + std::to_string(count) + " of " + std::to_string(of) + " events from " +
           in_ + " to " + out_ + "\n";
  }

  std::vector<quarvel::writer::EventSpec> events_;
};

TEST_F(CliExtractByPositionTest, PositionsChooseExactlyTheirEvents) {
  struct Case {
    std::vector<std::string> selections;
    std::vector<size_t> positions;
  };
  // Positions combine with the other options in the same way: "0-2" with station 12 leaves only
  // position 1. Overlaps and order in the list do not matter, so "2,0-1" gives the same file as
  // "0-2".
  const Case cases[] = {
      {{"--indexes", "0"}, {0}},
      {{"--indexes", "2"}, {2}},
      {{"--indexes", "0,2"}, {0, 2}},
      {{"--indexes", "1-2"}, {1, 2}},
      {{"--indexes", "2,0-1"}, {0, 1, 2}},  // in file order
      {{"--indexes", "0-2", "--stations", "3"}, {0, 2}},
      {{"--indexes", "0-1", "--stations", "12"}, {1}},
      {{"--indexes", "0-2", "--from", "1300000001"}, {1, 2}},
      {{"--indexes", "0,2", "--to", "1300000002"}, {0}},
      {{"--indexes", "1-2", "--from", "1300000000", "--to", "1300000004"}, {1}},
      {{"--indexes", "0-2", "--every", "2"}, {0, 2}},
      {{"--indexes", "2", "--events", "101"}, {2}},
      {{"--indexes", "1", "--events", "101"}, {}},
      // By identifier, both events of identifier 101.
      {{"--events", "101"}, {0, 2}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& word : c.selections) name += word + " ";
    const CliResult result = extract(c.selections);
    EXPECT_EQ(result.status, 0) << name << result.err;
    // A position that exists but is ruled out by another option is not reported: position 1 with
    // identifier 101 gives an empty result and no message.
    EXPECT_EQ(result.err, "") << name;
    EXPECT_EQ(result.out, extractedLine(c.positions.size())) << name;
    // Bytes are compared because identifiers could not tell position 0 from position 2, which are
    // both 101.
    EXPECT_EQ(readFile(out_), expectedOutput(c.positions)) << name;
  }
}

// Unlike ranges of identifiers, a range of positions is reported when it runs past the end. The
// events that do exist are still written, but the status is 1.
TEST_F(CliExtractByPositionTest, PositionsPastTheLastEventAreReported) {
  struct Case {
    std::vector<std::string> selections;
    std::vector<size_t> positions;  // extracted all the same
    std::string error;
  };
  const std::string lead = "quarvel: " + in_ + ": ";
  // The list of missing positions stops after ten entries. In the third case 2 exists, so the
  // range shrinks to 3-30; with 40 to 56 that makes ten, and 58 and 60 become "2 more". In the
  // last case both kinds of missing events are reported, identifiers first.
  const Case cases[] = {
      {{"--indexes", "3"}, {}, lead + "no event at position 3 (events found: 3)\n"},
      {{"--indexes", "1,3-5,9"}, {1}, lead + "no event at position 3-5, 9 (events found: 3)\n"},
      {{"--indexes", "2-30,40,42,44,46,48,50,52,54,56,58,60"},
       {2},
       lead + "no event at position 3-30, 40, 42, 44, 46, 48, 50, 52, 54, 56 and 2 more "
              "(events found: 3)\n"},
      {{"--indexes", "0,7", "--events", "500"},
       {},
       lead + "no event with identifier 500\n" + lead +
           "no event at position 7 (events found: 3)\n"},
  };
  for (const Case& c : cases) {
    const CliResult result = extract(c.selections);
    EXPECT_EQ(result.status, 1) << c.selections[1];
    EXPECT_EQ(result.out, extractedLine(c.positions.size())) << c.selections[1];
    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(readFile(out_), expectedOutput(c.positions)) << c.selections[1];
  }
}

// Damaged bytes hold no position: the events after them keep counting on,
// as quarvel serve numbers them, and a cut last event ends the file.
TEST_F(CliExtractByPositionTest, PositionsCountPastDamage) {
  std::string bytes = readFile(in_);
  const size_t secondBegin = 40 + clitest::encodedLength(events_[0]);
  // Overwrites the start of the second event without changing the file's size, so the third event
  // stays where expectedOutput looks for it.
  bytes.replace(secondBegin, 44, std::string(44, '\xFF'));
  {
    // The inner scope closes the stream, so that the bytes are on file before the tool reads them.
    std::ofstream damaged(in_, std::ios::binary | std::ios::trunc);
    damaged << bytes;
  }
  // With the second event lost, position 1 is the event that was at position 2, and the total
  // falls to 2.
  CliResult result = extract({"--indexes", "1"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, extractedLine(1, 2));
  EXPECT_EQ(readFile(out_), expectedOutput({2}));
  result = extract({"--indexes", "0-2"});
  // Only two events are left, so position 2 is past the end; the two that were found are still
  // extracted.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quarvel: " + in_ + ": no event at position 2 (events found: 2)\n");
  EXPECT_EQ(readFile(out_), expectedOutput({0, 2}));

  // By identifier the walk stops at the damage, as it always has.
  result = extract({"--events", "101"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "quarvel: " + in_ + ": cannot read the event at byte " +
                            std::to_string(secondBegin) +
                            " (after event 101): the file is truncated or corrupted\n");

  // Starts again from an intact file, so that the cut below is its only damage.
  clitest::writeRun(in_, events_);
  const std::string whole = readFile(in_);
  {
    std::ofstream cut(in_, std::ios::binary | std::ios::trunc);
    // Cuts three bytes from the last event, which leaves two whole ones.
    cut << whole.substr(0, whole.size() - 3);
  }
  result = extract({"--indexes", "0-1"});
  // The incomplete last event is no error here, because the requested positions 0 and 1 both
  // exist.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, extractedLine(2, 2));
  EXPECT_EQ(readFile(out_), expectedOutput({0, 1}));
}

// The first event is whole and could have been copied, yet the cut second one must make the whole
// extraction fail without leaving a partial file.
TEST_F(CliExtractTest, AnUnreadableInputLeavesNoOutput) {
  builder::Block block;
  block.info = std::vector<uint16_t>(12, 0);
  builder::Event event;
  event.blocks = {block};
  builder::EventFile file;
  file.add(event).add(event);
  file.writeTo(in_, file.bytes().size() - 3);
  const CliResult result = extract({});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("the file is truncated or corrupted"), std::string::npos);
  EXPECT_FALSE(exists(out_));
}

// An event whose length field disagrees with its extent cannot be copied
// whole: the extraction fails loudly and leaves nothing behind.
TEST_F(CliExtractTest, AnEventThatCannotBeCopiedWholeFails) {
  builder::Block block;
  block.info = std::vector<uint16_t>(12, 0);
  builder::Event first;
  first.event_id = 1;
  first.blocks = {block};
  builder::Event shorter = first;
  shorter.event_id = 2;
  // Four bytes less than the blocks take up, so the length field and the extent of the blocks give
  // two different ends for this event.
  shorter.length = first.effectiveLength() - 4;
  builder::EventFile().add(first).add(shorter).writeTo(in_);
  const CliResult result = extract({});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "quarvel: " + in_ + ": event 2 at byte " +
                            std::to_string(40 + first.effectiveLength()) +
                            " could not be copied\n");
  EXPECT_FALSE(exists(out_));
}

// Arguments that are wrong in themselves give status 2; paths that cannot be opened give 1. In
// every case standard output stays empty, an error is printed and no output file appears.
TEST_F(CliExtractTest, BadArguments) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const std::string original = readFile(in_);
  // Among the refused values are an output equal to the input, a range that runs backwards,
  // station 256 where identifiers fit in one byte, a start after the end, and a time with ten
  // decimals, finer than a nanosecond.
  const Case cases[] = {
      {{"extract", in_, "-o", in_}, 2},
      {{"extract", in_, "-o", out_, "--events", "1-x"}, 2},
      {{"extract", in_, "-o", out_, "--events", "9-3"}, 2},
      {{"extract", in_, "-o", out_, "--every", "0"}, 2},
      {{"extract", in_, "-o", out_, "--indexes", "-1"}, 2},
      {{"extract", in_, "-o", out_, "--indexes", "2-1"}, 2},
      {{"extract", in_, "-o", out_, "--indexes", "a"}, 2},
      {{"extract", in_, "-o", out_, "--indexes", ""}, 2},
      {{"extract", in_, "-o", out_, "--stations", "256"}, 2},
      {{"extract", in_, "-o", out_, "--from", "5", "--to", "4"}, 2},
      {{"extract", in_, "-o", out_, "--from", "13e8"}, 2},
      {{"extract", in_, "-o", out_, "--to", "1.0000000001"}, 2},
      {{"extract", in_}, 2},
      {{"extract", in_, "-o", dir_.path("no/such/dir")}, 1},
      {{"extract", dir_.path("absent"), "-o", out_}, 1},
  };
  for (const Case& c : cases) {
    const CliResult result = runCli(c.args);
    EXPECT_EQ(result.status, c.status) << c.args.back();
    EXPECT_EQ(result.out, "") << c.args.back();
    EXPECT_NE(result.err, "") << c.args.back();
    EXPECT_FALSE(exists(out_)) << c.args.back();
  }
  // Matters most for the case that names the input as its own output, where opening it for writing
  // would have emptied it.
  EXPECT_EQ(readFile(in_), original) << "the input is never written";
}

// A device as output takes no events; it is reported and left in place.
TEST_F(CliExtractTest, AFullDeviceFailsAndStays) {
  struct stat info;
  // On Linux every write to this device fails for lack of space; systems without it skip the test.
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full";
  const CliResult result = runCli({"extract", in_, "-o", "/dev/full"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
  // A failed extraction leaves no output file behind, but that clean-up must not remove a device.
  // The path must still exist and still be a character device, not a regular file put in its
  // place.
  EXPECT_EQ(stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

}  // namespace
}  // namespace test_cli_extract
