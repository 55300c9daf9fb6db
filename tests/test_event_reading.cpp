// Reading events one at a time: iteration with first and next, the event
// header with its getters and trigger kinds, reading on demand, and what each
// kind of failure reports and leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"
#include "testing/support/io_faults.h"
#include "testing/support/opened_file.h"
#include "testing/support/reader_scope.h"

namespace test_event_reading {
namespace {

using builder::Block;
using builder::Event;
using builder::EventFile;
using testsupport::AutoReadScope;
using testsupport::CapturedOutput;
using testsupport::IoFaults;
using testsupport::lines;
using testsupport::linesWith;
using testsupport::LogLevelScope;
using Lines = std::vector<std::string>;

// These texts are compared as whole lines, so the trailing blanks count. A failure is reported
// from the inside out: readKovoEventHeader, then readKovoEvent, then getNextKovoEvent, each adding
// its own line.
const char* const kHeaderEnd = "quarvel - readKovoEventHeader() - reached end of file ";
const char* const kHeaderError =
    "quarvel - readKovoEventHeader() - error reading kovo event header length from file ";
const char* const kHeaderFailed = "quarvel - readKovoEvent() - failed reading event header!";
const char* const kDataFailed = "quarvel - readKovoEvent() - failed reading event data!";
const char* const kNextFailed =
    "quarvel - getNextKovoEvent() - readEvent() failed - no next event read, returning NULL";
const char* const kFirstAlreadyRead =
    "quarvel - getFirstKovoEvent() - first event already read ...";
const char* const kTellError = "quarvel - readKovoEvent() - error in ftellfunc()";

// The four ADC bytes fit two samples of 16 bits for the one channel set in the mask. The station
// number is what tells blocks apart in the tests.
Block stationBlock(uint8_t lsid) {
  Block block;
  block.lsid = lsid;
  block.info = std::vector<uint16_t>(12, 0x33);
  block.channel_mask = 1;
  block.ADC_resolution = 16;
  block.tracelength = 2;
  block.adc = builder::Bytes{1, 2, 3, 4};
  return block;
}

Event eventWith(int32_t eventId, std::vector<Block> blocks) {
  Event event;
  event.event_id = eventId;
  event.run_id = 77;
  event.blocks = std::move(blocks);
  return event;
}

// Three events of one, two and one station; event i has identifier i.
std::vector<Event> threeEvents() {
  return {eventWith(1, {stationBlock(10)}), eventWith(2, {stationBlock(20), stationBlock(21)}),
          eventWith(3, {stationBlock(30)})};
}

// cleanup_ is declared after path_ and so is destroyed first, while the path object still exists.
class EventReading : public ::testing::Test {
 protected:
  // Writes the events (the file optionally cut) and opens it quietly.
  void open(const std::vector<Event>& events, std::optional<size_t> cutAt = std::nullopt) {
    // With automatic reading on, the open also reads the first event. Tests that want an untouched
    // position must create their AutoReadScope before calling this.
    testsupport::writeEvents(path_, events, cutAt);
    CapturedOutput quiet;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  }
  // Gives -1 when no station block is selected, so a test can compare station numbers without a
  // null check of its own.
  static int selectedStation() {
    return actEventbodyP != nullptr ? lsIdStation(actEventbodyP->LS_id) : -1;
  }

  builder::TempPath path_;
  testsupport::ReaderCleanup cleanup_;
};

TEST_F(EventReading, WalksEveryEventThenReportsTheEnd) {
  const std::vector<Event> events = threeEvents();
  open(events);
  // The file header takes 40 bytes, and an event's length includes its own header, so start plus
  // length is the start of the next event.
  const long second = 40 + events[0].effectiveLength();
  const long third = second + events[1].effectiveLength();
  const long end = third + events[2].effectiveLength();
  {
    // The line about the already read event needs log level 2; the block ends the scope, so the
    // rest of the walk runs at the earlier level.
    LogLevelScope level(2);
    CapturedOutput capture;
    EXPECT_EQ(getFirstKovoEvent(), &actEvent);
    EXPECT_EQ(capture.out(), std::string(kFirstAlreadyRead) + "\n");
  }
  EXPECT_EQ(actEvent.getEvent()->event_id, 1);

  CapturedOutput capture;
  EXPECT_EQ(getNextKovoEvent(), &actEvent);
  EXPECT_FALSE(firstEvent);
  EXPECT_EQ(getKovoEventEventId(), 2);
  EXPECT_EQ(getKovoEventLsCount(), 2);
  EXPECT_EQ(actEventBeginPos, second);
  EXPECT_EQ(nextEventBeginPos, third);
  EXPECT_EQ(selectedStation(), 20);
  EXPECT_EQ(lsIdStation(evbodyp[1]->LS_id), 21);

  EXPECT_EQ(getNextKovoEvent(), &actEvent);
  EXPECT_EQ(getKovoEventEventId(), 3);
  EXPECT_EQ(actEventBeginPos, third);
  EXPECT_EQ(nextEventBeginPos, end);
  EXPECT_EQ(capture.err(), "");

  CapturedOutput atEnd;
  EXPECT_EQ(getNextKovoEvent(), nullptr);
  // Running past the end clears the header and event flags and the start position, but not the
  // data flag. Code that uses the station blocks must therefore check actEventRead, as
  // actEventDataRead still speaks for event 3.
  EXPECT_EQ(lines(atEnd.err()), (Lines{kHeaderEnd, kHeaderFailed, kNextFailed}));
  EXPECT_FALSE(actEventHeaderRead);
  EXPECT_FALSE(actEventRead);
  EXPECT_EQ(actEventBeginPos, 0);
  // The blocks of the last event read stay in place.
  EXPECT_TRUE(actEventDataRead);
  EXPECT_EQ(selectedStation(), 30);
}

TEST_F(EventReading, FirstEventIsReadAgainAfterTheEnd) {
  const std::vector<Event> events = threeEvents();
  open(events);
  CapturedOutput quiet;
  // Each call moves on one event; the null at the end leaves no event marked as read, which is
  // what makes getFirstKovoEvent go back to the file instead of returning at once.
  while (getNextKovoEvent() != nullptr) {
  }
  quiet.stop();
  LogLevelScope level(2);
  CapturedOutput capture;
  EXPECT_EQ(getFirstKovoEvent(), &actEvent);
  EXPECT_EQ(capture.err(), "");
  const Lines out = lines(capture.out());
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), "quarvel - getFirstKovoEvent() - reading first event ...");
  EXPECT_EQ(linesWith(out, "dumping first KovoEvent: ").size(), 1u);
  EXPECT_TRUE(firstEvent);
  EXPECT_TRUE(actEventRead);
  EXPECT_EQ(actEvent.getEvent()->event_id, 1);
  // The positions are set anew along with the event, so the following getNextKovoEvent starts from
  // the right place.
  EXPECT_EQ(actEventBeginPos, 40);
  EXPECT_EQ(nextEventBeginPos, 40 + events[0].effectiveLength());
  EXPECT_EQ(selectedStation(), 10);
  // Once read, it is not read again, and next goes on with the second event.
  CapturedOutput again;
  EXPECT_EQ(getFirstKovoEvent(), &actEvent);
  EXPECT_EQ(again.out(), std::string(kFirstAlreadyRead) + "\n");
  EXPECT_NE(getNextKovoEvent(), nullptr);
  EXPECT_EQ(actEvent.getEvent()->event_id, 2);
}

TEST_F(EventReading, WithoutAutoReadFirstEventSkipsTheFileHeader) {
  AutoReadScope manual(false);
  open(threeEvents());
  // Shows that the open left the position at byte 0, so the move past the 40-byte file header is
  // the work of getFirstKovoEvent.
  ASSERT_EQ(std::ftell(eventFile), 0);
  CapturedOutput quiet;
  EXPECT_EQ(getFirstKovoEvent(), &actEvent);
  EXPECT_TRUE(actEventRead);
  EXPECT_TRUE(firstEvent);
  EXPECT_EQ(actEvent.getEvent()->event_id, 1);
  EXPECT_EQ(actEventBeginPos, 40);
  EXPECT_NE(getNextKovoEvent(), nullptr);
  EXPECT_EQ(actEvent.getEvent()->event_id, 2);
}

// The returned pointer is &actEvent even when nothing was read, and firstEvent is true as well.
// Only actEventRead tells a caller whether there is an event to use.
TEST_F(EventReading, FirstEventOfAFileWithoutEventsIsReturnedUnread) {
  AutoReadScope manual(false);
  open({});
  CapturedOutput capture;
  EXPECT_EQ(getFirstKovoEvent(), &actEvent);
  EXPECT_EQ(lines(capture.err()), (Lines{kHeaderEnd, kHeaderFailed}));
  EXPECT_FALSE(actEventRead);
  EXPECT_TRUE(firstEvent);
  EXPECT_EQ(actEventBeginPos, 0);
}

// Reading on from wherever the position is would pass another event off as
// the first one.
TEST_F(EventReading, FirstEventIsNotReadWhenTheSeekToItFails) {
  open(threeEvents());
  CapturedOutput quiet;
  // Moving to event 2 makes the first event no longer the current one, so getFirstKovoEvent has to
  // seek.
  ASSERT_NE(getNextKovoEvent(), nullptr);
  quiet.stop();
  const long position = std::ftell(eventFile);
  fseekfunc = [](FILE*, long, int) { return -1; };
  CapturedOutput capture;
  EXPECT_EQ(getFirstKovoEvent(), &actEvent);
  EXPECT_EQ(capture.err(), "quarvel - getFirstKovoEvent() - seek to the first event failed!\n");
  // The contents of event 2 and the file position stay as they were, but the event no longer
  // counts as read, so a caller checking the flag does not take it for the first one.
  EXPECT_FALSE(actEventRead);
  EXPECT_FALSE(firstEvent);
  EXPECT_EQ(actEvent.getEvent()->event_id, 2);
  EXPECT_EQ(std::ftell(eventFile), position);
}

// readKovoEventHeader neither seeks nor checks what it finds; placing the file at the start of an
// event is up to the caller.
TEST_F(EventReading, HeaderIsReadAtTheCurrentPositionWhateverIsThere) {
  AutoReadScope manual(false);
  builder::FileHeader fileHeader;
  fileHeader.run_id = 4242;
  EventFile().header(fileHeader).add(eventWith(1, {stationBlock(1)})).writeTo(path_.path());
  CapturedOutput quiet;
  ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  // At byte 0 the file header is taken for an event header.
  ASSERT_TRUE(readKovoEventHeader());
  // 36 is the first word of the file header, and the run identifier is the second word in both
  // kinds of header, so both getters return file header values.
  EXPECT_EQ(getKovoEventLength(), 36);
  EXPECT_EQ(getKovoEventRunId(), 4242);
}

TEST_F(EventReading, HeaderFieldsAndTheirLogLines) {
  Event event = eventWith(12, {stationBlock(1)});
  event.run_ev_id = 13;
  event.first_ls_id = 14;
  event.seconds = 15;
  event.nanoseconds = -16;
  // The low 16 bits are the type and the high 16 the version, so this word gives type 1 and
  // version 65535 in the lines below.
  event.typeWord = 0xFFFF0001u;
  event.additional_info[0] = 17;
  event.additional_info[1] = -18;
  const int length = event.effectiveLength();
  AutoReadScope manual(false);
  open({event});
  // A manual open stays at byte 0 and readKovoEvent reads from the current position, so the test
  // has to skip the file header itself.
  ASSERT_EQ(fseekfunc(eventFile, 40, SEEK_SET), 0);

  LogLevelScope level(2);
  CapturedOutput capture;
  ASSERT_TRUE(readKovoEvent());
  const Lines out = lines(capture.out());
  const std::string len = std::to_string(length);
  const Lines expected = {"quarvel - readKovoEvent() - reading kovo event ... ",
                          "quarvel - readKovoEvent() - KovoEvent has kovo_event with 2464000 "
                          "bytes for lsdata reserved",
                          "quarvel - readKovoEventHeader() - Read event header element by element "
                          "into struct ...",
                          "length :" + len,
                          "next event has length :" + len,
                          "run_id :77",
                          "event_id :12",
                          "run_ev_id :13",
                          "first_ls_id :14",
                          "seconds :15",
                          "nanoseconds :-16",
                          "event_type :1",
                          "event_version :65535",
                          "quarvel - readKovoEventHeader() - reading 2 int32 ...",
                          "addInfo[0]:17",
                          "addInfo[1]:-18",
                          "ls_count :1",
                          "quarvel - readKovoEventHeader() - Read event header : ",
                          "KovoEvent::dumpKovoEvent():"};
  // The dump goes on after its title line, so only the beginning of the output is compared; the
  // size check keeps the range below within the output.
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(Lines(out.begin(), out.begin() + expected.size()), expected);
  EXPECT_EQ(capture.err(), "");

  const struct {
    const char* name;
    std::function<int()> getter;
    int expected;
  } cases[] = {
      {"length", getKovoEventLength, length},
      {"run_id", getKovoEventRunId, 77},
      {"event_id", getKovoEventEventId, 12},
      {"run_ev_id", getKovoEventRunningEventId, 13},
      {"first_ls_id", getKovoEventFirstLsId, 14},
      {"nanoseconds", getKovoEventNanoSeconds, -16},
      {"event_type", getKovoEventEventType, 1},
      {"event_version", getKovoEventEventVersion, 0xFFFF},
      {"additional info size", getKovoEventAdditionalInfoSize, 4},
      {"ls_count", getKovoEventLsCount, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.getter(), c.expected) << c.name;
  int* info = getKovoEventAdditionalInfo();
  // The getter returns a pointer into actEvent, not a copy, so the next event read changes what it
  // points to.
  ASSERT_EQ(info, &actEvent.getEvent()->additional_info[0]);
  EXPECT_EQ(info[0], 17);
  EXPECT_EQ(info[1], -18);
}

// Of the header reading only the length of the event reaches llout1.
TEST_F(EventReading, HeaderLinesBelowLevelTwoShowOnlyTheLength) {
  const Event event = eventWith(1, {});
  // The file is opened again for each level, so both passes read the same header from the same
  // position. An event without stations is its 44-byte header alone, hence the length shown.
  for (int shown : {0, 1}) {
    SCOPED_TRACE("level " + std::to_string(shown));
    AutoReadScope manual(false);
    open({event});
    ASSERT_EQ(fseekfunc(eventFile, 40, SEEK_SET), 0);
    LogLevelScope level(shown);
    CapturedOutput capture;
    ASSERT_TRUE(readKovoEventHeader());
    EXPECT_EQ(capture.out(), shown == 1 ? "next event has length :44\n" : "");
  }
}

// The kinds are bit tests on the word: 1 self, 2 external electric, 4 calibration, 16 random, and
// any of 8, 32 and 64 for external T3. Several can hold at once: 0x11 is both self and random.
// 0xFFFFFFFF is a special case: type and version are 0 while all kinds are true.
TEST_F(EventReading, TypeWordGivesTypeVersionAndTriggerKinds) {
  const struct {
    uint32_t word;
    int type;
    int version;
    bool self, externalEl, calib, random, externalT3;
  } cases[] = {
      {0x00000000u, 0, 0, false, false, false, false, false},
      {0x00000001u, 1, 0, true, false, false, false, false},
      {0x00000002u, 2, 0, false, true, false, false, false},
      {0x00000004u, 4, 0, false, false, true, false, false},
      {0x00000008u, 8, 0, false, false, false, false, true},
      {0x00000010u, 16, 0, false, false, false, true, false},
      {0x00000020u, 32, 0, false, false, false, false, true},
      {0x00000028u, 40, 0, false, false, false, false, true},
      {0x00000040u, 64, 0, false, false, false, false, true},
      {0x00000080u, 128, 0, false, false, false, false, false},
      {0x00000011u, 17, 0, true, false, false, true, false},
      {0x00020100u, 256, 2, false, false, false, false, false},
      {0x0001FFFFu, 0xFFFF, 1, true, true, true, true, true},
      {0xFFFFFFFFu, 0, 0, true, true, true, true, true},
  };
  std::vector<Event> events;
  // One event per word, in table order, so that the file and the table can be walked in step.
  for (const auto& c : cases) {
    Event event = eventWith(static_cast<int32_t>(events.size()) + 1, {});
    event.typeWord = c.word;
    events.push_back(event);
  }
  open(events);
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE("type word " + std::to_string(c.word));
    // The open has already read the event of the first case; calling next there would put the
    // events one ahead of the table.
    if (!first) {
      CapturedOutput quiet;
      ASSERT_NE(getNextKovoEvent(), nullptr);
    }
    first = false;
    {
      LogLevelScope level(2);
      CapturedOutput capture;
      EXPECT_EQ(getKovoEventEventType(), c.type);
      // The log line shows the whole word as a signed number, not the returned type: 0x00020100
      // returns 256 but logs 131328, and 0xFFFFFFFF logs -1.
      EXPECT_EQ(capture.out(), "quarvel - getKovoEventEventType() : returning :" +
                                   std::to_string(static_cast<int32_t>(c.word)) + "\n");
    }
    EXPECT_EQ(getKovoEventEventVersion(), c.version);
    EXPECT_EQ(getKovoEventIsSelfTriggered(), c.self);
    EXPECT_EQ(getKovoEventIsExternalElTrigger(), c.externalEl);
    EXPECT_EQ(getKovoEventIsCalibTrigger(), c.calib);
    EXPECT_EQ(getKovoEventIsRandomTrigger(), c.random);
    EXPECT_EQ(getKovoEventIsExternalT3Trigger(), c.externalT3);
  }
}

// A getter called before any header was read reads one at the current position and leaves the
// station blocks alone. Later getters answer from memory, with no log line about reading and no
// move in the file.
TEST_F(EventReading, GettersReadAHeaderOnDemandOnlyOnce) {
  AutoReadScope manual(false);
  open(threeEvents());
  ASSERT_EQ(fseekfunc(eventFile, 40, SEEK_SET), 0);
  const char* const reading =
      "quarvel - readKovoEventHeader() - Read event header element by element into struct ...";
  LogLevelScope level(2);
  {
    CapturedOutput capture;
    EXPECT_EQ(getKovoEventLsCount(), 1);
    EXPECT_EQ(linesWith(lines(capture.out()), reading).size(), 1u);
  }
  EXPECT_TRUE(actEventHeaderRead);
  EXPECT_FALSE(actEventDataRead);
  // 40 bytes of file header plus 44 of event header: the position is now at the station data.
  EXPECT_EQ(std::ftell(eventFile), 84);
  CapturedOutput capture;
  EXPECT_EQ(getKovoEventEventId(), 1);
  EXPECT_FALSE(getKovoEventIsSelfTriggered());
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(std::ftell(eventFile), 84);
}

// Every header field is checked, so an event header cut anywhere is refused,
// at the open as well as further on.
TEST_F(EventReading, FileCutInsideAnEventHeaderEndsTheIteration) {
  const std::vector<Event> events = threeEvents();
  const size_t second = 40 + events[0].effectiveLength();
  // The first half of each pass relies on the open trying to read the first event, so automatic
  // reading is set explicitly.
  AutoReadScope automatic(true);
  // The cuts run from 0, where the file ends just before the header, to 43, where its last byte is
  // absent.
  for (size_t cut = 0; cut < 44; ++cut) {
    SCOPED_TRACE("header cut after " + std::to_string(cut) + " bytes");
    EventFile file;
    for (const Event& event : events) file.add(event);
    file.writeTo(path_.path(), 40 + cut);
    {
      CapturedOutput capture;
      // The open succeeds although the first event cannot be read; the failure shows only in the
      // error lines and the flags.
      EXPECT_TRUE(openKovoEventFile(path_.c_str()));
      EXPECT_EQ(lines(capture.err()),
                (Lines{kHeaderEnd, kHeaderFailed,
                       "quarvel - openKovoEventFile() - reading first event failed !"}));
    }
    EXPECT_FALSE(actEventHeaderRead);
    EXPECT_FALSE(actEventRead);
    EXPECT_FALSE(firstEvent);
    EXPECT_EQ(actEventBeginPos, 0);

    // Now the first event is whole and the second is cut, so the failure comes from
    // getNextKovoEvent and the blocks of station 10 remain.
    file.writeTo(path_.path(), second + cut);
    CapturedOutput quiet;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
    quiet.stop();
    CapturedOutput capture;
    EXPECT_EQ(getNextKovoEvent(), nullptr);
    EXPECT_EQ(lines(capture.err()), (Lines{kHeaderEnd, kHeaderFailed, kNextFailed}));
    EXPECT_FALSE(actEventHeaderRead);
    EXPECT_EQ(actEventBeginPos, 0);
    EXPECT_TRUE(actEventDataRead);
    EXPECT_EQ(selectedStation(), 10);
  }
}

TEST_F(EventReading, StreamErrorOnAnyHeaderFieldIsRefused) {
  // The 44-byte header holds eleven 32-bit words, counting the two of additional info, and a
  // failure on any of the eleven reads must end in the same lines.
  for (long call = 1; call <= 11; ++call) {
    SCOPED_TRACE("failing read " + std::to_string(call));
    open(threeEvents());
    // Armed after the open, so the reads that the open makes for the first event are not the ones
    // that fail.
    IoFaults::failRead(call);
    CapturedOutput capture;
    EXPECT_EQ(getNextKovoEvent(), nullptr);
    // A stream error has its own message, distinct from the one for the end of the file, while the
    // two outer lines are the same.
    EXPECT_EQ(lines(capture.err()), (Lines{kHeaderError, kHeaderFailed, kNextFailed}));
    EXPECT_FALSE(actEventHeaderRead);
    EXPECT_FALSE(actEventRead);
    EXPECT_EQ(actEventBeginPos, 0);
    std::clearerr(eventFile);
  }
}

// Unlike a failed header, failed station data clears the data flag and the selected block. The
// header stays valid, so its getters still answer for event 2 although the event as a whole does
// not count as read.
TEST_F(EventReading, StationBlocksThatCannotBeReadFailTheEventButKeepItsHeader) {
  std::vector<Event> events = threeEvents();
  const size_t second = 40 + events[0].effectiveLength();
  // Cut inside the ADC data of the second event's last block.
  open(events, second + events[1].effectiveLength() - 2);
  CapturedOutput capture;
  EXPECT_EQ(getNextKovoEvent(), nullptr);
  EXPECT_EQ(lines(capture.err()), (Lines{"quarvel - readKovoEventData() - reached end of file ",
                                         kDataFailed, kNextFailed}));
  EXPECT_TRUE(actEventHeaderRead);
  EXPECT_FALSE(actEventDataRead);
  EXPECT_FALSE(actEventRead);
  EXPECT_EQ(actEventBeginPos, 0);
  EXPECT_EQ(actEventbodyP, nullptr);
  EXPECT_EQ(getKovoEventEventId(), 2);
}

TEST_F(EventReading, PositionThatCannotBeToldIsReportedAndReadingGoesOn) {
  // Static, because a lambda assigned to a function pointer cannot capture local variables.
  static int tellCalls;
  static int failFrom;
  const struct {
    const char* name;
    int failFrom;
    Lines err;
  } cases[] = {{"both positions", 1, {kTellError, kTellError}},
               {"position after the event", 2, {kTellError}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AutoReadScope manual(false);
    open(threeEvents());
    ASSERT_EQ(fseekfunc(eventFile, 40, SEEK_SET), 0);
    tellCalls = 0;
    failFrom = c.failFrom;
    // Calls are counted from 1. With failFrom 2 the first call returns the real position and the
    // second -1; with failFrom 1 both return -1.
    ftellfunc = [](FILE* file) -> long { return ++tellCalls >= failFrom ? -1 : std::ftell(file); };
    CapturedOutput capture;
    EXPECT_TRUE(readKovoEvent());
    EXPECT_EQ(lines(capture.err()), c.err);
    EXPECT_TRUE(actEventRead);
    EXPECT_TRUE(actEventDataRead);
    // The start position is 0 in both cases, even when only the second call fails, and the next
    // position is -1. The event is still good to use, but neither position may be used for
    // seeking.
    EXPECT_EQ(actEventBeginPos, 0);
    EXPECT_EQ(nextEventBeginPos, -1);
    // Put back before the next pass opens the file and relies on real positions.
    ftellfunc = std::ftell;
  }
}

TEST_F(EventReading, AfterTheEndGettersTryAgainAndFail) {
  open({eventWith(1, {stationBlock(1)})});
  CapturedOutput quiet;
  ASSERT_EQ(getNextKovoEvent(), nullptr);
  quiet.stop();
  CapturedOutput capture;
  // Since no header is held after the end, each of the three calls tries to read one again, which
  // gives three identical error lines.
  EXPECT_EQ(getKovoEventLsCount(), -1);
  // On failure the trigger predicates answer true, so a true result means a trigger only when a
  // header has been read.
  EXPECT_TRUE(getKovoEventIsRandomTrigger());
  EXPECT_EQ(getKovoEventAdditionalInfo(), nullptr);
  EXPECT_EQ(lines(capture.err()), (Lines{kHeaderEnd, kHeaderEnd, kHeaderEnd}));
}

TEST_F(EventReading, EventsWithoutStationsAreWalkedLikeAnyOther) {
  open({eventWith(1, {stationBlock(1)}), eventWith(2, {}), eventWith(3, {stationBlock(3)})});
  CapturedOutput capture;
  ASSERT_NE(getNextKovoEvent(), nullptr);
  EXPECT_EQ(getKovoEventEventId(), 2);
  EXPECT_EQ(getKovoEventLength(), 44);
  EXPECT_EQ(getKovoEventLsCount(), 0);
  // An event without stations counts as having its data read while no block is selected, so a null
  // actEventbodyP is not a sign of failure.
  EXPECT_TRUE(actEventDataRead);
  EXPECT_EQ(actEventbodyP, nullptr);
  // The distance is the bare header; the next read starts right behind it and finds event 3.
  EXPECT_EQ(nextEventBeginPos - actEventBeginPos, 44);
  ASSERT_NE(getNextKovoEvent(), nullptr);
  EXPECT_EQ(getKovoEventEventId(), 3);
  EXPECT_EQ(selectedStation(), 3);
  EXPECT_EQ(capture.err(), "");
}

TEST_F(EventReading, WithoutAnOpenFileIterationAndGettersFail) {
  closeKovoEventFile();
  {
    CapturedOutput capture;
    // Even without a file the pointer is not null. Here firstEvent stays false, unlike for an open
    // file that holds no events.
    EXPECT_EQ(getFirstKovoEvent(), &actEvent);
    EXPECT_EQ(capture.err(), "quarvel - getFirstKovoEvent() - no kovo event file open!\n");
    EXPECT_FALSE(firstEvent);
  }
  {
    CapturedOutput capture;
    EXPECT_EQ(getNextKovoEvent(), nullptr);
    EXPECT_EQ(lines(capture.err()),
              (Lines{"quarvel - readKovoEvent() - no kovo event file open!", kNextFailed}));
  }
  const std::string noFile = "quarvel - readKovoEventHeader() - no kovo event file open!\n";
  const std::function<int()> getters[] = {
      getKovoEventLength,         getKovoEventRunId,        getKovoEventEventId,
      getKovoEventRunningEventId, getKovoEventFirstLsId,    getKovoEventNanoSeconds,
      getKovoEventEventType,      getKovoEventEventVersion, getKovoEventAdditionalInfoSize,
      getKovoEventLsCount};
  for (const auto& getter : getters) {
    // At level 3 a getter that succeeds could show its "returning" line; the absence of one means
    // that the failure value is not logged as a result.
    LogLevelScope level(3);
    CapturedOutput capture;
    EXPECT_EQ(getter(), -1);
    EXPECT_EQ(capture.err(), noFile);
    EXPECT_TRUE(linesWith(lines(capture.out()), "returning").empty());
  }
  // The predicates have no failure value of their own: true together with the error line is what a
  // caller gets.
  const std::function<bool()> predicates[] = {
      getKovoEventIsSelfTriggered, getKovoEventIsExternalElTrigger, getKovoEventIsCalibTrigger,
      getKovoEventIsRandomTrigger, getKovoEventIsExternalT3Trigger};
  for (const auto& predicate : predicates) {
    CapturedOutput capture;
    EXPECT_TRUE(predicate());
    EXPECT_EQ(capture.err(), noFile);
  }
  CapturedOutput capture;
  EXPECT_EQ(getKovoEventAdditionalInfo(), nullptr);
  EXPECT_EQ(capture.err(), noFile);
}

}  // namespace
}  // namespace test_event_reading
