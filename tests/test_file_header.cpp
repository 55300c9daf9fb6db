// The 40-byte file header: reading it field by field, its getters and their
// reading on demand, files cut inside the header, read errors, and the text
// dump.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"
#include "testing/support/io_faults.h"
#include "testing/support/reader_scope.h"
#include "testing/support/syslog_capture.h"

namespace test_file_header {
namespace {

using builder::EventFile;
using builder::FileHeader;
using testsupport::AutoReadScope;
using testsupport::CapturedOutput;
using testsupport::IoFaults;
using testsupport::lines;
using testsupport::linesWith;
using testsupport::LogLevelScope;
using Lines = std::vector<std::string>;

// The texts are compared whole, so the trailing blanks of these messages belong to the expectation
// and must stay.
const char* const kReading = "quarvel - readFileHeader() - reading kovo event file header  ... ";
const char* const kEndOfFile = "quarvel - readFileHeader() - reached end of file ";
const char* const kStreamError =
    "quarvel - readFileHeader() - error reading kovo file header from file ";

// Every field has a different value, so two swapped fields would show up in any comparison, and
// the negative ones check that the sign survives. The length counts what follows its own word:
// seven fixed fields of 4 bytes are 28, plus two additional-info words of 4 bytes gives 36, and
// the header as a whole takes 40.
FileHeader sampleHeader() {
  FileHeader header;
  header.length = 36;
  header.run_id = 7;
  header.run_mode = 1;
  header.file_id = 2;
  header.first_event_id = 100;
  header.first_event_time = 1000;
  header.last_event_id = -200;
  header.last_event_time = 2000;
  header.additional_info[0] = 5;
  header.additional_info[1] = -6;
  return header;
}

// The dump lines of sampleHeader().
Lines sampleDump() {
  // The run mode of 1 has no line here, although the reader logs it elsewhere. The size of 40
  // includes the length word, unlike the length of 36.
  return {"dumpKovoFileHeader() - dumping header of size 40",
          "\tlength :\t36",
          "\trun_id :\t7",
          "\tfile_id :\t2",
          "\tfirst_event_id :\t100",
          "\tfirst_event_time :\t1000",
          "\tlast_event_id :\t-200",
          "\tlast_event_time :\t2000",
          "\tadditional_info[i] :\t5",
          "\tadditional_info[i] :\t-6"};
}

// One event with a single default block. It puts data behind byte 40, so a reader that ran past
// the header would be seen in the file position.
builder::Event oneEvent() {
  builder::Event event;
  event.event_id = 3;
  event.blocks.push_back(builder::Block{});
  return event;
}

// A file opened without autoRead, so that each test decides what is read.
class FileHeaderTest : public ::testing::Test {
 protected:
  // Writes the bytes to the fixture's one path and opens it. Some tests call this in a loop
  // without closing first, so each round replaces both the file content and the open file. A
  // failed ASSERT here leaves only this helper, not the test that called it. Messages from opening
  // are swallowed and never reach the capture a test starts afterwards.
  void openManually(const builder::Bytes& bytes) {
    builder::writeBytes(path_.path(), bytes);
    CapturedOutput quiet;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  }
  // Takes the usual case of a header followed by one event; the other overload serves files with
  // nothing behind the header, or nothing at all.
  void openManually(const FileHeader& header) {
    openManually(EventFile().header(header).add(oneEvent()).bytes());
  }

  // Members are destroyed in reverse order: automatic reading is handed back first, then the
  // reader cleanup runs, and the path goes last. Keep path_ on top so that it outlives the
  // cleanup.
  builder::TempPath path_;
  testsupport::ReaderCleanup cleanup_;
  AutoReadScope manual_{false};
};

// The file is opened before the log level is raised and the capture begins, so the expected lines
// start with the header reading itself.
TEST_F(FileHeaderTest, ReadsEveryFieldAndLogsIt) {
  openManually(sampleHeader());
  LogLevelScope level(3);
  CapturedOutput capture;
  ASSERT_TRUE(readKovoFileHeader());
  Lines expected = {
      kReading,
      "quarvel - readFileHeader() - Read Kovo file header length = 36 bytes => reading rest of "
      "file header...",
      "quarvel - readFileHeader() - Read Kovo file header element by element into struct ...",
      "run_id :7",
      "run_mode :1",
      "file_id :2",
      "first_event_id :100",
      "first_event_time :1000",
      "last_event_id :-200",
      "last_event_time :2000",
      "quarvel - readFileHeader() - reading 2 int32 ...",
      "quarvel - readFileHeader() - Read file header with mode : 1",
      "quarvel - readFileHeader() - Read file header : "};
  // At level 3 the dump follows the single fields, and the position line closes the output. The
  // run mode therefore appears among the fields but not in the dump.
  for (const std::string& line : sampleDump()) expected.push_back(line);
  expected.push_back("Position in event file after reading file header = 40");
  EXPECT_EQ(lines(capture.out()), expected);
  EXPECT_EQ(capture.err(), "");
  EXPECT_TRUE(fileHeaderRead);
  // Reading the header also sets the current event number and time, here to the first event's 100
  // and 1000, before any event has been read.
  EXPECT_EQ(actEvtNumber, 100);
  EXPECT_EQ(actEvtTime, 1000);
  EXPECT_EQ(std::ftell(eventFile), 40);
}

// The steps go to llout2, the fields and the dump to llout3.
TEST_F(FileHeaderTest, EachLineGoesToItsStream) {
  // Level 1 prints nothing and level 2 just the four step lines. Level 3, which adds the fields
  // and the dump, is covered in full by ReadsEveryFieldAndLogsIt.
  const struct {
    int level;
    Lines out;
  } cases[] = {
      {1, {}},
      {2,
       {kReading,
        "quarvel - readFileHeader() - Read Kovo file header length = 36 bytes => reading rest of "
        "file header...",
        "quarvel - readFileHeader() - Read Kovo file header element by element into struct ...",
        "Position in event file after reading file header = 40"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    // Reopening in each round puts the stream back at byte 0; without it the second round would
    // try to read a header from byte 40.
    openManually(sampleHeader());
    LogLevelScope level(c.level);
    CapturedOutput capture;
    ASSERT_TRUE(readKovoFileHeader());
    EXPECT_EQ(lines(capture.out()), c.out);
  }
}

// No header is read explicitly: the first getter in the table triggers the reading and the others
// answer from the same stored header. The additional-info size is computed, 36 - 28 = 8 bytes, and
// is not a field of its own.
TEST_F(FileHeaderTest, GettersReportTheFields) {
  openManually(sampleHeader());
  CapturedOutput quiet;
  const struct {
    const char* name;
    std::function<int()> getter;
    int expected;
  } cases[] = {
      {"length", getKovoFileHeaderLength, 36},
      {"run_id", getKovoFileHeaderRunId, 7},
      {"run_mode", getKovoFileHeaderRunMode, 1},
      {"file_id", getKovoFileHeaderFileId, 2},
      {"first_event_id", getKovoFileHeaderFirstEventId, 100},
      {"first_event_time", getKovoFileHeaderFirstEventTime, 1000},
      {"last_event_id", getKovoFileHeaderLastEventId, -200},
      {"last_event_time", getKovoFileHeaderLastEventTime, 2000},
      {"additional info size", getKovoFileHeaderAdditionalInfoSize, 8},
  };
  for (const auto& c : cases) EXPECT_EQ(c.getter(), c.expected) << c.name;
  // The pointer getters hand out the reader's own global header and not a copy, so a caller that
  // writes through them changes what the other getters report.
  EXPECT_EQ(getKovoFileHeader(), &fileHeader);
  int* info = getKovoFileHeaderAdditionalInfo();
  ASSERT_EQ(info, &fileHeader.additional_info[0]);
  EXPECT_EQ(info[0], 5);
  EXPECT_EQ(info[1], -6);
}

TEST_F(FileHeaderTest, RunModeGetterLogsTheMode) {
  FileHeader header = sampleHeader();
  header.run_mode = 3;
  openManually(header);
  {
    // The header is read in advance with its output swallowed; otherwise the reading messages
    // would mix with the one line expected from the getter.
    CapturedOutput quiet;
    ASSERT_TRUE(readKovoFileHeader());
  }
  LogLevelScope level(2);
  CapturedOutput capture;
  EXPECT_EQ(getKovoFileHeaderRunMode(), 3);
  EXPECT_EQ(capture.out(), "quarvel - getKovoFileHeaderRunMode() : mode is : 3\n");
}

TEST_F(FileHeaderTest, GetterReadsTheHeaderOnDemandOnlyOnce) {
  openManually(sampleHeader());
  ASSERT_FALSE(fileHeaderRead);
  // Level 2 is what makes a reading visible, since kReading is printed from that level on. The
  // silence of the second getter is then proof that nothing was read again, and the unchanged
  // position of 40 confirms it.
  LogLevelScope level(2);
  {
    CapturedOutput capture;
    EXPECT_EQ(getKovoFileHeaderRunId(), 7);
    EXPECT_EQ(linesWith(lines(capture.out()), kReading).size(), 1u);
  }
  EXPECT_TRUE(fileHeaderRead);
  EXPECT_EQ(std::ftell(eventFile), 40);
  CapturedOutput capture;
  EXPECT_EQ(getKovoFileHeaderFileId(), 2);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(std::ftell(eventFile), 40);
}

TEST_F(FileHeaderTest, LengthDoesNotSteerTheReading) {
  FileHeader header = sampleHeader();
  header.length = 44;
  builder::writeBytes(path_.path(), EventFile().header(header).add(oneEvent()).bytes());
  // This must be in force before the file is opened, because opening then reads the header and the
  // first event. It overrides the fixture's manual setting until the test ends.
  AutoReadScope automatic(true);
  CapturedOutput quiet;
  ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  EXPECT_EQ(getKovoFileHeaderLength(), 44);
  // The getter believes the length, 44 - 28 = 16 bytes, while the reading does not: the event
  // still begins at byte 40 and is read correctly with id 3.
  EXPECT_EQ(getKovoFileHeaderAdditionalInfoSize(), 16);
  EXPECT_EQ(actEventBeginPos, 40);
  EXPECT_TRUE(actEventRead);
  EXPECT_EQ(actEvent.getEvent()->event_id, 3);
}

// The additional-info size is the length less the 28 bytes of fixed fields,
// for any length a damaged file may hold; below INT_MIN + 28 it is INT_MIN.
TEST_F(FileHeaderTest, AdditionalInfoSizeOfAnyLength) {
  // The last three rows surround the lower limit. INT_MIN + 28 still gives INT_MIN by plain
  // subtraction; one less would overflow an int, so the result stays at INT_MIN from there down.
  const struct {
    int32_t length;
    int size;
  } cases[] = {{36, 8},
               {0, -28},
               {INT_MAX, INT_MAX - 28},
               {INT_MIN + 29, INT_MIN + 1},
               {INT_MIN + 28, INT_MIN},
               {INT_MIN + 27, INT_MIN},
               {INT_MIN, INT_MIN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    FileHeader header = sampleHeader();
    header.length = c.length;
    openManually(header);
    CapturedOutput quiet;
    EXPECT_EQ(getKovoFileHeaderLength(), c.length);
    EXPECT_EQ(getKovoFileHeaderAdditionalInfoSize(), c.size);
    closeKovoEventFile();
  }
}

// Every field is checked: a header cut anywhere is refused, and the getters
// keep failing rather than report half a header.
TEST_F(FileHeaderTest, FileCutInsideTheHeaderIsRefused) {
  // Built without an event, so the file is exactly the header and every cut from 0 to 39 falls
  // inside it. Multiples of 4 cut between two fields, the others within one.
  const builder::Bytes whole = EventFile().header(sampleHeader()).bytes();
  ASSERT_EQ(whole.size(), 40u);
  AutoReadScope automatic(true);
  for (size_t cut = 0; cut < 40; ++cut) {
    SCOPED_TRACE("file of " + std::to_string(cut) + " bytes");
    builder::writeBytes(path_.path(), builder::Bytes(whole.begin(), whole.begin() + cut));
    {
      CapturedOutput capture;
      EXPECT_FALSE(openKovoEventFile(path_.c_str()));
      EXPECT_EQ(
          lines(capture.err()),
          (Lines{kEndOfFile, "quarvel - openKovoEventFile() - reading file header failed !"}));
    }
    // A refused file stays open, so the getter below tries the reading again and fails with the
    // reader's message alone, without the line from opening. The last event time lies in bytes 28
    // to 31; for cuts from 32 on it is complete in the file, and the getter must still return -1.
    EXPECT_NE(eventFile, nullptr);
    EXPECT_FALSE(fileHeaderRead);
    CapturedOutput capture;
    EXPECT_EQ(getKovoFileHeaderLastEventTime(), -1);
    EXPECT_EQ(capture.err(), std::string(kEndOfFile) + "\n");
    EXPECT_FALSE(fileHeaderRead);
  }
}

TEST_F(FileHeaderTest, StreamErrorOnAnyFieldIsRefused) {
  // Ten reads make up one header: the length, seven fixed fields and two additional-info words.
  // Each is made to fail in turn.
  for (long call = 1; call <= 10; ++call) {
    SCOPED_TRACE("failing read " + std::to_string(call));
    openManually(sampleHeader());
    IoFaults::failRead(call);
    CapturedOutput capture;
    EXPECT_FALSE(readKovoFileHeader());
    EXPECT_EQ(capture.err(), std::string(kStreamError) + "\n");
    EXPECT_FALSE(fileHeaderRead);
    // The error indicator and the read function are put back here, so that the next round opens
    // its file with working reads.
    std::clearerr(eventFile);
    freadfunc = std::fread;
  }
}

// A replaced read function that delivers nothing and sets neither the error
// nor the end indicator must not let the header pass.
TEST_F(FileHeaderTest, ReadThatDeliversNothingCountsAsStreamError) {
  openManually(sampleHeader());
  // With a count of 0 and both indicators clear, only the return value shows the failure. It has
  // to be reported as a stream error, not as the end of the file.
  freadfunc = [](void*, size_t, size_t, FILE*) -> size_t { return 0; };
  CapturedOutput capture;
  EXPECT_FALSE(readKovoFileHeader());
  EXPECT_EQ(capture.err(), std::string(kStreamError) + "\n");
  EXPECT_FALSE(fileHeaderRead);
}

TEST_F(FileHeaderTest, GettersWithoutAReadableHeaderGiveTheirFailureValues) {
  const std::string noFile = "quarvel - readFileHeader() - no kovo event file open!\n";
  // Both situations give the same failure values and differ only in the message, which is why the
  // reason is chosen per round.
  for (bool fileOpen : {true, false}) {
    SCOPED_TRACE(fileOpen ? "empty file" : "no file open");
    openManually(builder::Bytes{});
    if (!fileOpen) closeKovoEventFile();
    const std::string reason = fileOpen ? std::string(kEndOfFile) + "\n" : noFile;
    const struct {
      const char* name;
      std::function<int()> getter;
    } cases[] = {
        {"length", getKovoFileHeaderLength},
        {"run_id", getKovoFileHeaderRunId},
        {"file_id", getKovoFileHeaderFileId},
        {"first_event_id", getKovoFileHeaderFirstEventId},
        {"first_event_time", getKovoFileHeaderFirstEventTime},
        {"last_event_id", getKovoFileHeaderLastEventId},
        {"last_event_time", getKovoFileHeaderLastEventTime},
        {"additional info size", getKovoFileHeaderAdditionalInfoSize},
    };
    // A failed reading is not remembered: each getter tries again and reports the reason once
    // more.
    for (const auto& c : cases) {
      CapturedOutput capture;
      EXPECT_EQ(c.getter(), -1) << c.name;
      EXPECT_EQ(capture.err(), reason) << c.name;
    }
    {
      // The run mode getter is kept out of the table because it also logs. Level 3 would show its
      // mode line, which must not appear when there is no mode to report.
      LogLevelScope level(3);
      CapturedOutput capture;
      EXPECT_EQ(getKovoFileHeaderRunMode(), -1);
      EXPECT_TRUE(linesWith(lines(capture.out()), "mode is").empty());
      EXPECT_EQ(capture.err(), reason);
    }
    CapturedOutput capture;
    EXPECT_EQ(getKovoFileHeader(), nullptr);
    EXPECT_EQ(getKovoFileHeaderAdditionalInfo(), nullptr);
    // Two pointer getters were called under this capture, hence the reason twice.
    EXPECT_EQ(capture.err(), reason + reason);
    EXPECT_FALSE(fileHeaderRead);
  }
}

TEST(FileHeaderDump, ListsTheFieldsWithoutTheRunMode) {
  // The third value is the run mode, and it alone is missing from the text below. The dump works
  // on the struct it is given, so no file or reader state is needed.
  kovo::kovo_file_header header = {36, 7, 1, 2, -1, -1, -1, -1, {0, 1}};
  EXPECT_EQ(kovo::dumpKovoFileHeader(&header),
            "dumpKovoFileHeader() - dumping header of size 40\n"
            "\tlength :\t36\n"
            "\trun_id :\t7\n"
            "\tfile_id :\t2\n"
            "\tfirst_event_id :\t-1\n"
            "\tfirst_event_time :\t-1\n"
            "\tlast_event_id :\t-1\n"
            "\tlast_event_time :\t-1\n"
            "\tadditional_info[i] :\t0\n"
            "\tadditional_info[i] :\t1\n");
}

TEST(FileHeaderDump, NullHeaderGivesAnEmptyTextAndANotice) {
  const std::string notice = "dumpKovoFileHeader() received NULL pointer to kovo_file_header...";
  // Even at level 0 the notice is printed, and it goes to the system log as well.
  LogLevelScope level(0);
  // The record of calls is shared, so it is emptied first; the count of one then covers this call
  // alone.
  testsupport::syslogCalls.clear();
  CapturedOutput capture;
  EXPECT_EQ(kovo::dumpKovoFileHeader(nullptr), "");
  EXPECT_EQ(capture.out(), notice + "\n");
  ASSERT_EQ(testsupport::syslogCalls.size(), 1u);
  EXPECT_EQ(testsupport::syslogCalls[0].priority, testsupport::kLogErr);
  // The notice is passed as an argument to a fixed "%s", so a percent sign in a text is never
  // taken as a format.
  EXPECT_EQ(testsupport::syslogCalls[0].format, "%s");
  EXPECT_EQ(testsupport::syslogCalls[0].text, notice);
}

}  // namespace
}  // namespace test_file_header
