// quarvel check: the consistency check over every event of run files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/builder/event_file_builder.h"
#include "tests/tools/cli_files.h"
#include "tests/tools/cli_run.h"

namespace test_cli_check {
namespace {

using clitest::CliResult;
using clitest::damagedRangeLead;
using clitest::lines;
using clitest::runCli;

// A block with twelve zero info words and no trace, which `check` finds consistent. The tests
// spoil single fields of it to get one kind of finding.
builder::Block germanBlock(uint8_t lsid) {
  builder::Block block;
  block.lsid = lsid;
  block.info = std::vector<uint16_t>(12, 0);
  return block;
}

builder::Event eventOf(int32_t id, std::vector<builder::Block> blocks) {
  builder::Event event;
  event.event_id = id;
  event.blocks = std::move(blocks);
  return event;
}

// The byte, as text, at which the second event of a file begins when `before` is the first: 40 for
// the file header plus its encoded size. One block without traces takes 98 bytes, so this gives
// "138".
std::string at(const builder::Event& before) {
  return std::to_string(40 + builder::encodeEvent(before).size());
}

// Each test gets a new directory, so files of the same name in different tests do not meet.
class CliCheckTest : public ::testing::Test {
 protected:
  clitest::TempDir dir_;
};

TEST_F(CliCheckTest, ConsistentRunPasses) {
  const std::string run = dir_.path("run");
  clitest::writeKnownRun(run);
  const CliResult result = runCli({"check", run});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, run + ": 3 events checked, 0 inconsistent\n");
}

// Each kind of finding, in an event after a good one.
TEST_F(CliCheckTest, FindingsNameEventAndPosition) {
  // The claimed trace explains both pairs of numbers in the first case: 100 samples of 12 bits are
  // 150 bytes, so 152 should be 302, and in two-byte units 24 - 75 gives -51.
  builder::Block claimsTrace = germanBlock(4);
  claimsTrace.channel_mask = 0x1;
  claimsTrace.tracelength = 100;  // but no ADC bytes
  builder::Block unknownType = germanBlock(5);
  unknownType.hwType = 5;
  builder::Event longer = eventOf(2, {germanBlock(4)});
  // The blocks end at byte 98, so the field now says 106, and a reader that trusted it would land
  // 8 bytes inside event 3.
  longer.length = longer.effectiveLength() + 8;

  struct Case {
    builder::Event event;
    std::vector<std::string> findings;
  };
  // The first case gives two findings for one event, which must still count as one inconsistent
  // event in the summary.
  const std::vector<Case> cases = {
      {eventOf(2, {germanBlock(3), claimsTrace}),
       {"checkConsistency - ERROR - given header length : 24 is NOT what it should be: -51 "
        "(calculated from  eventbody length)",
        "checkConsistency - ERROR - given length : 152 is NOT how it should be: 302 (calculated "
        "from getKovoEvbChannelPresentCount(), getKovoEvbTracelength(), "
        "getKovoEvbADCresolution(),...)"}},
      {eventOf(2, {unknownType}), {"checkConsistency - ERROR - unknown hardware type : 5"}},
  };
  const builder::Event good = eventOf(1, {germanBlock(3)});
  // Event 3 follows the flawed event to show that a finding does not end the walk: all three
  // events are counted.
  for (const Case& c : cases) {
    const std::string run = dir_.path("flagged");
    builder::EventFile().add(good).add(c.event).add(eventOf(3, {germanBlock(3)})).writeTo(run);
    const CliResult result = runCli({"check", run});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> expected;
    for (const std::string& finding : c.findings) {
      // Every finding repeats the file, event and position, so each line can be understood by
      // itself.
      expected.push_back(run + ": event 2 at byte " + at(good) + ": " + finding);
    }
    expected.push_back(run + ": 3 events checked, 1 inconsistent");
    EXPECT_EQ(lines(result.out), expected);
  }

  // A length field the blocks do not fill lays out no event to walk on from
  // (extraction would copy that many bytes): damage, not a finding.
  const std::string run = dir_.path("longer");
  // The damaged range covers the 98 bytes really there, 138 to 236, and not the 106 claimed,
  // because the walk resumes at event 3. Event 2 counts as damage, which leaves 2 events checked
  // and none inconsistent.
  builder::EventFile().add(good).add(longer).add(eventOf(3, {germanBlock(3)})).writeTo(run);
  const CliResult result = runCli({"check", run});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(lines(result.out),
            (std::vector<std::string>{
                run + ": damaged bytes 138 to 236 (98 bytes) after event 1, before event 3: the "
                      "station blocks end at byte 98 but the event's length is 106",
                run + ": 2 events checked, 0 inconsistent, 1 damaged range (98 bytes)"}));
}

TEST_F(CliCheckTest, ACutFileFailsWithItsDamagedRange) {
  const std::string run = dir_.path("cut");
  const builder::Event first = eventOf(1, {germanBlock(3)});
  builder::EventFile file;
  file.add(first).add(eventOf(2, {germanBlock(3)}));
  // Five bytes are missing from the end of event 2: the file stops at 231 instead of 236.
  const size_t size = file.bytes().size() - 5;
  file.writeTo(run, size);
  const CliResult result = runCli({"check", run});
  EXPECT_EQ(result.status, 1);
  // What is left of event 2: 231 - 138 = 93 bytes. Adding the five cut bytes gives the 98 that its
  // length field still promises.
  const size_t cutLength = size - 40 - builder::encodeEvent(first).size();
  EXPECT_EQ(
      lines(result.out),
      (std::vector<std::string>{
          run + ": damaged bytes " + at(first) + " to " + std::to_string(size) + " (" +
              std::to_string(cutLength) + " bytes) after event 1: event at byte " + at(first) +
              " truncated at end of file: the file ends after " + std::to_string(cutLength) +
              " of the event's " + std::to_string(cutLength + 5) + " bytes",
          run + ": 1 events checked, 0 inconsistent, 1 damaged range (" +
              std::to_string(cutLength) + " bytes)"}));
  EXPECT_EQ(result.err, "");
}

// Damage does not end the check: every damaged range is listed, and the
// intact events after them are checked.
TEST_F(CliCheckTest, EveryDamagedRangeIsListed) {
  const std::string run = dir_.path("damaged");
  std::vector<builder::Event> events;
  // The events differ only in their identifiers, so they all have the same size and the offsets
  // below are plain multiples of it.
  for (int32_t id = 1; id <= 6; ++id) events.push_back(eventOf(id, {germanBlock(3)}));
  builder::EventFile file;
  for (const builder::Event& event : events) file.add(event);
  builder::Bytes bytes = file.bytes();
  const size_t length = builder::encodeEvent(events[0]).size();
  // Garbage before event 3 and before event 5.
  bytes.insert(bytes.begin() + static_cast<long>(40 + 4 * length), 20, 0xEE);
  // The later garbage is already in place. In this order both offsets can be counted in the
  // undamaged file; the other way round, the later one would have to allow for these 10 bytes.
  bytes.insert(bytes.begin() + static_cast<long>(40 + 2 * length), 10, 0xEE);
  builder::writeBytes(run, bytes);
  const CliResult result = runCli({"check", run});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> all = lines(result.out);
  // Ends the test on a wrong number of lines, since the lines are then read by index.
  ASSERT_EQ(all.size(), 3u) << result.out;
  const size_t first = 40 + 2 * length;
  // The second range is moved by the 10 bytes of the first: 40 + 4 * 98 + 10 = 442.
  const size_t second = 40 + 4 * length + 10;
  // rfind from position 0 tests only how the line begins; the reason given after the range is left
  // open.
  EXPECT_EQ(all[0].rfind(damagedRangeLead(run, first, first + 10, 2, 3), 0), 0u) << all[0];
  EXPECT_EQ(all[1].rfind(damagedRangeLead(run, second, second + 20, 4, 5), 0), 0u) << all[1];
  EXPECT_EQ(all[2], run + ": 6 events checked, 0 inconsistent, 2 damaged ranges (30 bytes)");
}

TEST_F(CliCheckTest, EveryFileIsCheckedAndAnyFailureCounts) {
  const std::string good = dir_.path("good");
  const std::string missing = dir_.path("missing");
  clitest::writeKnownRun(good);
  // The missing file is named first, so the report on the good one shows that the command went on
  // after the failure, and the status shows that the later success did not hide it.
  const CliResult result = runCli({"check", missing, good});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, good + ": 3 events checked, 0 inconsistent\n");
  EXPECT_EQ(result.err, "quarvel: " + missing + ": No such file or directory\n");
}

}  // namespace
}  // namespace test_cli_check
