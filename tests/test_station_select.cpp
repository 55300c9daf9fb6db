// Moving the selection over the station blocks of an event and looking
// blocks up by position and by station identifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"
#include "testing/support/opened_file.h"
#include "testing/support/reader_scope.h"

namespace test_station_select {
namespace {

using builder::Block;
using builder::Event;
using builder::EventFile;
using testsupport::CapturedOutput;
using testsupport::lines;

// These messages are compared as whole lines, so changing one character of the reader's output,
// its spelling included, fails the tests that use them.
const char* const kFirstAlreadyRead =
    "quarvel::getKovoEventFirstLsData() - actEventDataRead = true, actual event data already read";
const char* const kFirstIsFirst =
    "quarvel::getKovoEventFirstLsData() - firstEventbody = true, actual event body is first one";
const char* const kFirstSwitchBack =
    "quarvel::getKovoEventFirstLsData() - firstEventbody = false, actual event body is not first "
    "one, swithcing back to first one";
const char* const kNextAlreadyRead =
    "quarvel::getKovoEventNextLsData() - actEventDataRead = true, actual event data already read";
const char* const kNextAtLast =
    "quarvel::getKovoEventNextLsData() - already at last event body, returning NULL!";

// Next prints this line before it knows whether the step succeeds, so it also precedes
// kNextAtLast. The number is the index before the step.
std::string nextIncreasing(int index) {
  return "quarvel::getKovoEventNextLsData() - last actEventbodyIndex = " + std::to_string(index) +
         ", now increasing by one ...";
}

// Printed only after a successful step, with the new index: moving from block 0 to block 1 gives
// nextIncreasing(0), then nextIncreased(1).
std::string nextIncreased(int index) {
  return "quarvel::getKovoEventNextLsData() - last actEventbodyIndex = " + std::to_string(index) +
         ", now increased by one and returning";
}

// Type and version end up in the same 16-bit word as the LSID, above its low byte. Most tests
// leave them at their defaults, because only the LSID matters to the selection.
Block blockWithId(uint8_t lsid, uint8_t type = builder::kGerman, uint8_t version = 0) {
  Block block;
  block.lsid = lsid;
  block.hwType = type;
  block.hwVersion = version;
  block.info = std::vector<uint16_t>(20, 0);  // every type carries its version word
  return block;
}

// A file opened at log level 2; closed and the level restored after each test.
class StationSelectTest : public ::testing::Test {
 protected:
  // The first event may be one the reader refuses.
  void open(const std::vector<Event>& events) {
    // The file must be complete before the reader opens it. What the reader prints while opening
    // is captured here, so it does not mix with the lines a test checks later.
    testsupport::writeEvents(path_, events);
    CapturedOutput quiet;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  }
  // For events the reader accepts. The final check matters because the expected "already read"
  // lines hold only if opening the file has also read the blocks. A test whose event is refused
  // calls open() instead.
  void openBlocks(const std::vector<Block>& blocks) {
    Event event;
    event.blocks = blocks;
    open({event});
    ASSERT_TRUE(actEventDataRead);
  }

  // Members are destroyed in reverse order, so cleanup_ goes first, while the log level and the
  // path still exist. Keep path_ in front of it.
  builder::TempPath path_;
  testsupport::LogLevelScope level_{2};
  testsupport::ReaderCleanup cleanup_;
};

TEST_F(StationSelectTest, FirstRightAfterReadingChangesNothing) {
  openBlocks({blockWithId(1), blockWithId(2)});
  // Opening leaves the selection on the first block, which is the starting point the other tests
  // count their steps from.
  ASSERT_EQ(actEventbodyP, evbodyp[0]);
  CapturedOutput capture;
  EXPECT_EQ(getKovoEventFirstLsData(), evbodyp[0]);
  EXPECT_EQ(lines(capture.out()), (std::vector<std::string>{kFirstAlreadyRead, kFirstIsFirst}));
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(actEventbodyIndex, 0);
  EXPECT_TRUE(firstEventbody);
}

// Covers the two ways of ending a walk: Next past the last block, which is refused, and First,
// which returns to the start.
TEST_F(StationSelectTest, WalksAllBlocksThenStaysAtTheLast) {
  openBlocks({blockWithId(1), blockWithId(2), blockWithId(3)});
  {
    CapturedOutput capture;
    EXPECT_EQ(getKovoEventNextLsData(), evbodyp[1]);
    EXPECT_EQ(getKovoEventNextLsData(), evbodyp[2]);
    // Each successful step prints three lines, and the second step starts from the index the first
    // one reached.
    EXPECT_EQ(lines(capture.out()),
              (std::vector<std::string>{kNextAlreadyRead, nextIncreasing(0), nextIncreased(1),
                                        kNextAlreadyRead, nextIncreasing(1), nextIncreased(2)}));
  }
  EXPECT_EQ(getKovoEvbLsId(), 3);
  EXPECT_FALSE(firstEventbody);
  {
    CapturedOutput capture;
    // The null result only says that there is no further block. The selection itself is not
    // cleared, as the checks after this scope show.
    EXPECT_EQ(getKovoEventNextLsData(), nullptr);
    EXPECT_EQ(lines(capture.out()),
              (std::vector<std::string>{kNextAlreadyRead, nextIncreasing(2), kNextAtLast}));
  }
  EXPECT_EQ(actEventbodyP, evbodyp[2]);
  EXPECT_EQ(getKovoEvbLsId(), 3);
  {
    CapturedOutput capture;
    // After a walk First takes its other branch: it reports the switch back in place of "is first
    // one" and resets both pointer and index.
    EXPECT_EQ(getKovoEventFirstLsData(), evbodyp[0]);
    EXPECT_EQ(lines(capture.out()),
              (std::vector<std::string>{kFirstAlreadyRead, kFirstSwitchBack}));
  }
  EXPECT_EQ(actEventbodyIndex, 0);
  EXPECT_EQ(getKovoEvbLsId(), 1);
}

// With a single block Next is refused at once, which shows how index and pointer drift apart when
// it is called repeatedly.
TEST_F(StationSelectTest, OneBlockEvent) {
  openBlocks({blockWithId(5)});
  CapturedOutput capture;
  EXPECT_EQ(getKovoEventFirstLsData(), evbodyp[0]);
  EXPECT_EQ(getKovoEventNextLsData(), nullptr);
  EXPECT_EQ(getKovoEventNextLsData(), nullptr);
  // A refused Next still counts the index up: two refusals take it from 0 to 2 while the pointer
  // stays on block 0. The index is therefore not a dependable position of the selected block once
  // the end was reached.
  EXPECT_EQ(actEventbodyIndex, 2);
  EXPECT_EQ(actEventbodyP, evbodyp[0]);
  // First brings the two back together, whatever the index had grown to.
  EXPECT_EQ(getKovoEventFirstLsData(), evbodyp[0]);
  EXPECT_EQ(actEventbodyIndex, 0);
  capture.stop();
  const std::vector<std::string> out = lines(capture.out());
  EXPECT_EQ(std::count(out.begin(), out.end(), kNextAtLast), 2);
  // The second refusal started from index 1, which proves the counting from the printed lines as
  // well.
  EXPECT_EQ(std::count(out.begin(), out.end(), nextIncreasing(1)), 1);
}

// An event with no blocks counts as read, so both calls get past the reading step and return null
// without an error line. Callers have to check the result even when the data flag is up.
TEST_F(StationSelectTest, EventWithoutBlocks) {
  openBlocks({});
  CapturedOutput capture;
  EXPECT_EQ(getKovoEventFirstLsData(), nullptr);
  EXPECT_EQ(getKovoEventNextLsData(), nullptr);
  // First still reports the first body although there is none, and Next uses the same "already at
  // last" line as at the end of a walk.
  EXPECT_EQ(lines(capture.out()),
            (std::vector<std::string>{kFirstAlreadyRead, kFirstIsFirst, kNextAlreadyRead,
                                      nextIncreasing(0), kNextAtLast}));
  EXPECT_EQ(capture.err(), "");
}

TEST_F(StationSelectTest, LookupByIndexDoesNotMoveTheSelection) {
  openBlocks({blockWithId(1), blockWithId(2), blockWithId(3)});
  {
    CapturedOutput capture;
    // Moves the selection to block 1, so that a lookup of block 0 or 2 that also selected it would
    // be noticed below.
    getKovoEventNextLsData();
  }
  struct Case {
    int index;
    bool found;
  };
  // The limit is the event's own count of 3, not the table size of 200. The value -1 matters in
  // particular, since a failed identifier search returns it and the lookup by identifier passes it
  // on.
  const std::vector<Case> cases = {{0, true},    {2, true},        {3, false},      {-1, false},
                                   {200, false}, {INT_MAX, false}, {INT_MIN, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    CapturedOutput capture;
    EVENTBODY* block = getKovoEventLsDataFromIndex(c.index);
    capture.stop();
    if (c.found) {
      EXPECT_EQ(block, evbodyp[c.index]);
      EXPECT_EQ(capture.err(), "");
    } else {
      EXPECT_EQ(block, nullptr);
      EXPECT_EQ(capture.err(), "getKovoEventLsDataFromIndex() - index " + std::to_string(c.index) +
                                   " is out of range 0 < 3\n");
    }
    EXPECT_EQ(actEventbodyP, evbodyp[1]);
    EXPECT_EQ(getKovoEvbLsId(), 2);
  }
}

// The search compares positions in ascending order and stops at the first match, without regard to
// hardware type.
TEST_F(StationSelectTest, LookupByIdentifier) {
  // 0x0B16 is LSID 22 of German hardware version 1; the identifier is the low
  // byte only. Two blocks share LSID 7: the lower position wins.
  openBlocks({blockWithId(9, builder::kFrench), blockWithId(22, builder::kGerman, 1),
              blockWithId(7, builder::kDutch), blockWithId(7, builder::kGerman),
              blockWithId(200, builder::kOspa)});
  // Guards the setup: only if the stored word differs from 22 do the searches below show that the
  // upper byte is ignored. 0x0B16 is 2838, and its low byte 0x16 is 22.
  ASSERT_EQ(evbodyp[1]->LS_id, 0x0B16);
  {
    CapturedOutput capture;
    EXPECT_EQ(getLSIndexFromID(22), 1);
    // The search prints one comparison per block visited. It ends at index 1, so blocks 2 to 4 do
    // not appear.
    EXPECT_EQ(lines(capture.out()),
              (std::vector<std::string>{
                  "getLSIndexFromID(): looking for index of LS ID 22 in data list of length 5",
                  "getLSIndexFromID(): comparing with LSID 9 at index 0",
                  "getLSIndexFromID(): comparing with LSID 22 at index 1",
                  "getLSIndexFromID(): found ID at index 1"}));
    EXPECT_EQ(capture.err(), "");
  }
  CapturedOutput capture;
  // LSID 7 stands at positions 2 and 3, and 2 is returned. LSID 200 is the highest identifier the
  // range check accepts.
  EXPECT_EQ(getLSIndexFromID(7), 2);
  EXPECT_EQ(getLSIndexFromID(200), 4);
  EXPECT_EQ(getKovoEventLsDataFromId(7), evbodyp[2]);
  EXPECT_EQ(getKovoEventLsDataFromId(200), evbodyp[4]);
  EXPECT_EQ(actEventbodyP, evbodyp[0]);
  EXPECT_EQ(capture.err(), "");
}

// Two different refusals: identifiers outside 1 to 200 are rejected before the search, while 3 is
// valid but belongs to no block here.
TEST_F(StationSelectTest, IdentifierRefusals) {
  openBlocks({blockWithId(1), blockWithId(2)});
  struct Case {
    int id;
    const char* err;
  };
  // 2838 is the whole word 0x0B16, so passing an unmasked LS_id is refused and not reduced to LSID
  // 22.
  const std::vector<Case> cases = {
      {2838, "getLSIndexFromID(): LS id 2838 out of range : 0 < id <= 200\n"},
      {0, "getLSIndexFromID(): LS id 0 out of range : 0 < id <= 200\n"},
      {201, "getLSIndexFromID(): LS id 201 out of range : 0 < id <= 200\n"},
      {-5, "getLSIndexFromID(): LS id -5 out of range : 0 < id <= 200\n"},
      {3, "getLSIndexFromID(): LS id 3 not in data list of this Event! Returning -1 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    {
      CapturedOutput capture;
      EXPECT_EQ(getLSIndexFromID(c.id), -1);
      EXPECT_EQ(capture.err(), c.err);
    }
    CapturedOutput capture;
    // The lookup by identifier hands the -1 of the failed search to the lookup by index, so the
    // caller gets null and two error lines in this order.
    EXPECT_EQ(getKovoEventLsDataFromId(c.id), nullptr);
    EXPECT_EQ(
        capture.err(),
        std::string(c.err) + "getKovoEventLsDataFromIndex() - index -1 is out of range 0 < 2\n");
  }
  EXPECT_EQ(actEventbodyP, evbodyp[0]);
}

// Every number of these lines is decimal, whatever base a writer left on
// llout2 or on standard error before.
TEST_F(StationSelectTest, NumbersAreDecimalWhateverBaseTheStreamsWereLeftIn) {
  std::vector<Block> blocks;
  // Twelve blocks with identifiers 11 to 22 make the printed numbers reach 10 and above, where the
  // bases differ: 13 would appear as "d" in hexadecimal and the list length 12 as "c".
  for (uint8_t id = 11; id <= 22; ++id) blocks.push_back(blockWithId(id));
  openBlocks(blocks);
  {
    CapturedOutput quiet;
    // Ten steps bring the index to 10, so the "next" case prints 10 and 11. It would print "a" and
    // "b" if the base were left alone.
    for (int i = 0; i < 10; ++i) getKovoEventNextLsData();
  }
  const std::string looking13 =
      "getLSIndexFromID(): looking for index of LS ID 13 in data list of length 12";
  struct Case {
    const char* name;
    void (*call)();
    std::vector<std::string> out;
    std::string err;
  };
  // Only "next" depends on the selection, and it is the single case that moves it, so the other
  // cases may run in any order.
  const Case cases[] = {
      {"next",
       [] { getKovoEventNextLsData(); },
       {kNextAlreadyRead, nextIncreasing(10), nextIncreased(11)},
       ""},
      {"id found",
       [] { getLSIndexFromID(13); },
       {looking13, "getLSIndexFromID(): comparing with LSID 11 at index 0",
        "getLSIndexFromID(): comparing with LSID 12 at index 1",
        "getLSIndexFromID(): comparing with LSID 13 at index 2",
        "getLSIndexFromID(): found ID at index 2"},
       ""},
      {"id out of range",
       [] { getLSIndexFromID(201); },
       {},
       "getLSIndexFromID(): LS id 201 out of range : 0 < id <= 200\n"},
      {"id not found",
       [] { getLSIndexFromID(100); },
       {"getLSIndexFromID(): looking for index of LS ID 100 in data list of length 12"},
       "getLSIndexFromID(): LS id 100 not in data list of this Event! Returning -1 \n"},
      {"index",
       [] { getKovoEventLsDataFromIndex(12); },
       {},
       "getKovoEventLsDataFromIndex() - index 12 is out of range 0 < 12\n"},
  };
  // std::hex stays set on a stream until it is changed, so the flags of standard error are saved
  // here and put back after each call.
  const std::ios_base::fmtflags errFlags = std::cerr.flags();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for every case, because the call before may have switched the stream to decimal
    // and would hide a missing switch in the next one.
    llout2 << std::hex;
    std::cerr << std::hex;
    CapturedOutput capture;
    c.call();
    capture.stop();
    std::cerr.flags(errFlags);
    // Cutting to one line keeps the "looking for" line. Were nothing printed, resize would add an
    // empty string and the comparison would still fail.
    std::vector<std::string> out = lines(capture.out());
    // The comparisons of the not-found case are not under test here.
    if (std::string(c.name) == "id not found") out.resize(1);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(capture.err(), c.err);
  }
}

// With the data flags down after the close, First and Next try to read and
// fail; the lookups find nothing in the blocks left behind.
TEST_F(StationSelectTest, ClosedFile) {
  openBlocks({blockWithId(4)});
  closeKovoEventFile();
  const std::string noFile = "quarvel - readKovoEventData() - no kovo event file open!\n";
  {
    CapturedOutput capture;
    // The identifier search does not try to read; it reports LSID 4 as absent even though the
    // closed event held it.
    EXPECT_EQ(getLSIndexFromID(4), -1);
    EXPECT_EQ(capture.err(),
              "getLSIndexFromID(): LS id 4 not in data list of this Event! Returning -1 \n");
  }
  // Only the first and last lines are compared, since the lines between them come from the attempt
  // to read.
  for (const char* op : {"getKovoEventFirstLsData", "getKovoEventNextLsData"}) {
    CapturedOutput capture;
    EVENTBODY* block = std::string(op) == "getKovoEventFirstLsData" ? getKovoEventFirstLsData()
                                                                    : getKovoEventNextLsData();
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(capture.err(), noFile);
    const std::vector<std::string> out = lines(capture.out());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), std::string("quarvel::") + op +
                               "() - actEventDataRead = false, actual event data not yet read, "
                               "trying to read now");
    EXPECT_EQ(out.back(), std::string("quarvel::") + op +
                              "() - actEventDataRead = false and trying to read now failed! "
                              "Returning NULL");
  }
  {
    CapturedOutput capture;
    EXPECT_EQ(getKovoEventLsDataFromIndex(0), nullptr);
    EXPECT_EQ(getKovoEventLsDataFromId(4), nullptr);
    // One error line per call: the lookup by identifier also tries to read first and gives up
    // there, without adding the "not in data list" line of a direct search.
    EXPECT_EQ(capture.err(), noFile + noFile);
  }
}

// An ls_count beyond the table (a header changed after the blocks were read)
// must never make a lookup leave the 200 entries.
TEST_F(StationSelectTest, HeaderCountBeyondTheTable) {
  openBlocks({blockWithId(1), blockWithId(2)});
  // Overwrites the count in memory only; the table still holds two blocks, followed by empty
  // entries.
  actEvent.getEvent()->ls_count = 1000;
  CapturedOutput capture;
  EXPECT_EQ(getKovoEventNextLsData(), evbodyp[1]);
  EXPECT_EQ(getKovoEventNextLsData(), nullptr);  // entry 2 is empty
  EXPECT_EQ(actEventbodyP, evbodyp[1]);
  // 500 is below the claimed count of 1000, so only a check against the table size can refuse it.
  EXPECT_EQ(getKovoEventLsDataFromIndex(500), nullptr);
  EXPECT_EQ(getLSIndexFromID(150), -1);
  // More steps than the table has entries. However far the index runs, the selection must stay on
  // the last real block.
  for (int i = 0; i < 300; ++i) getKovoEventNextLsData();
  EXPECT_EQ(actEventbodyP, evbodyp[1]);
  capture.stop();
  // The true count is restored before the fixture closes the file.
  actEvent.getEvent()->ls_count = 2;
}

// More blocks than the table holds: the reader refuses the event, and the
// selection reports that it cannot read.
TEST_F(StationSelectTest, EventWithMoreThan200BlocksIsRefused) {
  Event event;
  // One block more than the table's 200 entries, the smallest count that is refused.
  event.blocks = std::vector<Block>(201, blockWithId(1));
  // Opening the file still succeeds; only the event's data stays unread. That is why openBlocks(),
  // which insists on read data, cannot be used here.
  open({event});
  EXPECT_FALSE(actEventDataRead);
  CapturedOutput capture;
  // First tries to read again because the flag is down, fails again and returns null.
  EXPECT_EQ(getKovoEventFirstLsData(), nullptr);
  const std::vector<std::string> out = lines(capture.out());
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(),
            "quarvel::getKovoEventFirstLsData() - actEventDataRead = false and trying to read now "
            "failed! Returning NULL");
}

}  // namespace
}  // namespace test_station_select
