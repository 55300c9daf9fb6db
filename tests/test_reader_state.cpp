// Opening and closing event files, the I/O function table, and the library
// settings: what an open reads, reports and resets, what a close forgets, and
// what happens when the file cannot be opened or read.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"
#include "testing/support/reader_scope.h"

namespace test_reader_state {
namespace {

using builder::Block;
using builder::Event;
using builder::EventFile;
using testsupport::AutoReadScope;
using testsupport::CapturedOutput;
using testsupport::lines;
using testsupport::LogLevelScope;
using Lines = std::vector<std::string>;

const char* const kBufferedOff = "setQuarvelBufferedRead - switched buffered reading OFF";
const char* const kBufferedOn = "setQuarvelBufferedRead - switched buffered reading ON";

// A German block with its version word, an info block and one channel.
Block germanBlock(uint8_t lsid) {
  Block block;
  block.lsid = lsid;
  block.info = std::vector<uint16_t>(12, 0x11);
  block.channel_mask = 1;
  block.ADC_resolution = 16;
  block.tracelength = 4;
  block.adc = builder::Bytes(8, 0x22);
  return block;
}

Event eventWith(int32_t eventId, std::vector<Block> blocks) {
  Event event;
  event.event_id = eventId;
  event.blocks = std::move(blocks);
  return event;
}

// The number of descriptors the process holds open.
int openDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

class ReaderState : public ::testing::Test {
 protected:
  builder::TempPath path_;
  builder::TempPath other_{"quarvel-other"};
  testsupport::ReaderCleanup cleanup_;
};

TEST(ReaderVersion, NumberAndText) {
  EXPECT_EQ(getQuarvelVersion(), 20004);
  EXPECT_STREQ(getQuarvelVersionString(), "v02r00p04");
}

TEST(ReaderLogLevel, ForwardsToTheLogStreams) {
  LogLevelScope restore(1);
  {
    CapturedOutput capture;
    setQuarvelLoglevel(3);
    EXPECT_EQ(capture.out(), "llog - initLog() : log level set to 3\n");
  }
  EXPECT_EQ(lloglevel, 3);
  CapturedOutput capture;
  setQuarvelLoglevel(4);
  EXPECT_EQ(capture.err(),
            "llog - initLog() : log level 4 out of range! (0 level 3, kept level unchanged at 3\n");
  EXPECT_EQ(lloglevel, 3);
}

TEST_F(ReaderState, BufferedSwitchSelectsTheFunctionsAndAnnouncesIt) {
  LogLevelScope level(0);
  CapturedOutput capture;
  setQuarvelBufferedRead(true);
  EXPECT_EQ(fopenfunc, &fopen_buffered);
  EXPECT_EQ(freadfunc, &fread_buffered);
  EXPECT_EQ(fseekfunc, &fseek_buffered);
  EXPECT_EQ(ftellfunc, &ftell_buffered);
  EXPECT_EQ(feoffunc, &feof_buffered);
  setQuarvelBufferedRead(false);
  EXPECT_EQ(fopenfunc, &std::fopen);
  EXPECT_EQ(freadfunc, &std::fread);
  EXPECT_EQ(fseekfunc, &std::fseek);
  EXPECT_EQ(ftellfunc, &std::ftell);
  EXPECT_EQ(feoffunc, &std::feof);
  EXPECT_EQ(lines(capture.out()), (Lines{kBufferedOn, kBufferedOff}));
}

TEST_F(ReaderState, OpenWithAutoReadReadsHeaderAndFirstEvent) {
  EventFile file;
  file.add(eventWith(5, {germanBlock(1), germanBlock(2)})).add(eventWith(6, {germanBlock(3)}));
  file.writeTo(path_.path());
  const long firstLength = eventWith(5, {germanBlock(1), germanBlock(2)}).effectiveLength();

  LogLevelScope level(0);
  CapturedOutput capture;
  ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  EXPECT_EQ(capture.out(), std::string(kBufferedOff) + "\n");
  EXPECT_EQ(capture.err(), "");
  EXPECT_NE(eventFile, nullptr);
  EXPECT_EQ(fullFileName, path_.path());
  EXPECT_TRUE(fileHeaderRead);
  EXPECT_TRUE(actEventHeaderRead);
  EXPECT_TRUE(actEventDataRead);
  EXPECT_TRUE(actEventRead);
  EXPECT_TRUE(firstEvent);
  EXPECT_EQ(actEvent.getEvent()->event_id, 5);
  EXPECT_EQ(actEventBeginPos, 40);
  EXPECT_EQ(nextEventBeginPos, 40 + firstLength);
  EXPECT_EQ(std::ftell(eventFile), 40 + firstLength);
  ASSERT_NE(actEventbodyP, nullptr);
  EXPECT_EQ(actEventbodyP, evbodyp[0]);
  EXPECT_EQ(lsIdStation(evbodyp[1]->LS_id), 2);
}

TEST_F(ReaderState, OpenReportsItsStepsInOrder) {
  EventFile().add(eventWith(1, {germanBlock(1)})).writeTo(path_.path());
  const std::string path = path_.path();
  LogLevelScope level(2);
  CapturedOutput capture;
  ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  const Lines out = lines(capture.out());
  ASSERT_GE(out.size(), 6u);
  EXPECT_EQ(
      Lines(out.begin(), out.begin() + 6),
      (Lines{
          "quarvel - openKovoEventFile() ...", kBufferedOff,
          "quarvel - openKovoEventFile() - opening kovo event file " + path + " for reading ",
          "quarvel - openKovoEventFile() - opened kovo event file " + path + " for reading data...",
          "quarvel - openKovoEventFile() - autoRead on, reading file header and first "
          "event ...",
          "quarvel - readFileHeader() - reading kovo event file header  ... "}));
  // The run mode is asked for after the header and before the first event.
  const auto at = [&out](const std::string& line) {
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] == line) return static_cast<long>(i);
    }
    return -1L;
  };
  const long mode = at("quarvel - getKovoFileHeaderRunMode() : mode is : 1");
  const long position = at("Position in event file after reading file header = 40");
  const long event = at("quarvel - readKovoEvent() - reading kovo event ... ");
  ASSERT_NE(mode, -1);
  EXPECT_LT(position, mode);
  EXPECT_LT(mode, event);
  EXPECT_EQ(out.back(), "read first event");
  EXPECT_EQ(capture.err(), "");
}

TEST_F(ReaderState, OpenWithoutAutoReadReadsNothing) {
  EventFile().add(eventWith(1, {germanBlock(1)})).writeTo(path_.path());
  AutoReadScope manual(false);
  LogLevelScope level(3);
  CapturedOutput capture;
  ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  EXPECT_EQ(lines(capture.out()),
            (Lines{"quarvel - openKovoEventFile() ...", kBufferedOff,
                   "quarvel - openKovoEventFile() - opening kovo event file " + path_.path() +
                       " for reading ",
                   "quarvel - openKovoEventFile() - opened kovo event file " + path_.path() +
                       " for reading data..."}));
  EXPECT_EQ(capture.err(), "");
  EXPECT_EQ(std::ftell(eventFile), 0);
  EXPECT_FALSE(fileHeaderRead);
  EXPECT_FALSE(actEventHeaderRead);
  EXPECT_FALSE(actEventDataRead);
  EXPECT_FALSE(firstEvent);
}

TEST_F(ReaderState, OpenFailures) {
  const std::string missing = path_.path() + "-missing";
  struct Case {
    const char* name;
    const char* path;
    std::string shown;
  };
  const Case cases[] = {{"missing file", missing.c_str(), missing}, {"null path", nullptr, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedOutput capture;
    EXPECT_FALSE(openKovoEventFile(c.path));
    EXPECT_EQ(capture.err(),
              "quarvel - openKovoEventFile() - opening kovo event file " + c.shown + " failed!!\n");
    EXPECT_EQ(eventFile, nullptr);
    EXPECT_EQ(fullFileName, c.shown);
  }
}

TEST_F(ReaderState, EmptyFileWithAutoReadFailsButStaysOpen) {
  builder::writeBytes(path_.path(), {});
  CapturedOutput capture;
  EXPECT_FALSE(openKovoEventFile(path_.c_str()));
  EXPECT_EQ(lines(capture.err()),
            (Lines{"quarvel - readFileHeader() - reached end of file ",
                   "quarvel - openKovoEventFile() - reading file header failed !"}));
  EXPECT_NE(eventFile, nullptr);
  EXPECT_FALSE(fileHeaderRead);
  EXPECT_FALSE(actEventRead);
}

TEST_F(ReaderState, HeaderOnlyFileOpensWithoutAFirstEvent) {
  EventFile().writeTo(path_.path());
  CapturedOutput capture;
  EXPECT_TRUE(openKovoEventFile(path_.c_str()));
  EXPECT_EQ(lines(capture.err()),
            (Lines{"quarvel - readKovoEventHeader() - reached end of file ",
                   "quarvel - readKovoEvent() - failed reading event header!",
                   "quarvel - openKovoEventFile() - reading first event failed !"}));
  EXPECT_TRUE(fileHeaderRead);
  EXPECT_FALSE(actEventRead);
  EXPECT_FALSE(actEventHeaderRead);
  EXPECT_FALSE(firstEvent);
  EXPECT_EQ(actEventBeginPos, 0);
}

TEST_F(ReaderState, RunModeOtherThanNormalIsReportedAndReadAllTheSame) {
  builder::FileHeader header;
  header.run_mode = 3;
  EventFile().header(header).add(eventWith(9, {germanBlock(1)})).writeTo(path_.path());
  CapturedOutput capture;
  EXPECT_TRUE(openKovoEventFile(path_.c_str()));
  EXPECT_EQ(capture.err(),
            "quarvel - openKovoEventFile() - KOVO file is not of mode KOVO_NORMAL_RUN which is the "
            "only one suported yet\n");
  EXPECT_TRUE(actEventRead);
  EXPECT_TRUE(firstEvent);
  EXPECT_EQ(actEvent.getEvent()->event_id, 9);
}

TEST_F(ReaderState, OpeningWhileOpenClosesTheOldHandleAndForgetsTheOldFile) {
  builder::FileHeader oldHeader;
  oldHeader.run_id = 11;
  EventFile().header(oldHeader).add(eventWith(1, {germanBlock(1)})).writeTo(path_.path());
  builder::FileHeader newHeader;
  newHeader.run_id = 22;
  EventFile().header(newHeader).add(eventWith(2, {germanBlock(7)})).writeTo(other_.path());

  const int before = openDescriptors();
  {
    CapturedOutput quiet;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  }
  ASSERT_TRUE(actEventDataRead);
  EXPECT_EQ(openDescriptors(), before + 1);

  AutoReadScope manual(false);
  {
    LogLevelScope level(0);
    CapturedOutput capture;
    ASSERT_TRUE(openKovoEventFile(other_.c_str()));
    EXPECT_EQ(capture.out(), std::string(kBufferedOff) + "\n");
    EXPECT_EQ(capture.err(), "");
  }
  EXPECT_EQ(openDescriptors(), before + 1);
  EXPECT_EQ(fullFileName, other_.path());
  EXPECT_FALSE(fileHeaderRead);
  EXPECT_EQ(fileHeader.run_id, 0);
  EXPECT_FALSE(actEventHeaderRead);
  EXPECT_FALSE(actEventDataRead);
  EXPECT_FALSE(actEventRead);
  EXPECT_FALSE(firstEvent);
  EXPECT_EQ(actEvent.getEvent()->event_id, 0);
  EXPECT_EQ(evbody, nullptr);
  EXPECT_EQ(evbodyp[0], nullptr);
  EXPECT_EQ(actEventbodyP, nullptr);
  EXPECT_EQ(actEventBeginPos, 0);
  EXPECT_EQ(nextEventBeginPos, 0);

  // What the getters report now comes from the new file.
  CapturedOutput quiet;
  EXPECT_EQ(getKovoFileHeaderRunId(), 22);
  ASSERT_NE(getFirstKovoEvent(), nullptr);
  EXPECT_EQ(actEvent.getEvent()->event_id, 2);
  ASSERT_NE(actEventbodyP, nullptr);
  EXPECT_EQ(lsIdStation(actEventbodyP->LS_id), 7);
}

TEST_F(ReaderState, FailedOpenWhileOpenLeavesNoFileOpen) {
  EventFile().add(eventWith(1, {germanBlock(1)})).writeTo(path_.path());
  CapturedOutput quiet;
  const int before = openDescriptors();
  ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  EXPECT_FALSE(openKovoEventFile((path_.path() + "-missing").c_str()));
  EXPECT_EQ(eventFile, nullptr);
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_FALSE(fileHeaderRead);
  EXPECT_FALSE(actEventDataRead);
  EXPECT_EQ(evbody, nullptr);
}

TEST_F(ReaderState, CloseForgetsTheReadFlagsSilentlyAndOnce) {
  EventFile().add(eventWith(1, {germanBlock(1)})).writeTo(path_.path());
  {
    CapturedOutput quiet;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
  }
  LogLevelScope level(3);
  CapturedOutput capture;
  const int open = openDescriptors();
  closeKovoEventFile();
  EXPECT_EQ(eventFile, nullptr);
  EXPECT_EQ(openDescriptors(), open - 1);
  EXPECT_FALSE(fileHeaderRead);
  EXPECT_FALSE(actEventHeaderRead);
  EXPECT_FALSE(actEventDataRead);
  EXPECT_FALSE(actEventRead);
  EXPECT_FALSE(firstEvent);
  closeKovoEventFile();
  EXPECT_EQ(eventFile, nullptr);
  EXPECT_EQ(openDescriptors(), open - 1);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

// Before the first open the function table is empty; after a close there is
// no handle. Either way reading must fail with a message, not touch anything.
TEST_F(ReaderState, ReadingWithoutAnOpenFileFails) {
  const std::string noFile = "() - no kovo event file open!\n";
  for (bool tableEmpty : {false, true}) {
    SCOPED_TRACE(tableEmpty ? "function table not yet selected" : "file closed");
    closeKovoEventFile();
    if (tableEmpty) {
      fopenfunc = nullptr;
      freadfunc = nullptr;
      fseekfunc = nullptr;
      ftellfunc = nullptr;
      feoffunc = nullptr;
    }
    {
      CapturedOutput capture;
      EXPECT_FALSE(readKovoFileHeader());
      EXPECT_EQ(capture.err(), "quarvel - readFileHeader" + noFile);
    }
    {
      CapturedOutput capture;
      EXPECT_FALSE(readKovoEvent());
      EXPECT_EQ(capture.err(), "quarvel - readKovoEvent" + noFile);
    }
    {
      CapturedOutput capture;
      EXPECT_EQ(getKovoEventLsCount(), -1);
      EXPECT_EQ(capture.err(), "quarvel - readKovoEventHeader" + noFile);
    }
    {
      CapturedOutput capture;
      EXPECT_FALSE(readKovoEventData());
      EXPECT_EQ(capture.err(), "quarvel - readKovoEventData" + noFile);
    }
    EXPECT_FALSE(fileHeaderRead);
    EXPECT_FALSE(actEventRead);
    EXPECT_FALSE(actEventDataRead);
    EXPECT_EQ(actEventbodyP, nullptr);
  }
}

TEST_F(ReaderState, BufferedChoiceIsKeptByTheNextOpen) {
  EventFile file;
  file.add(eventWith(1, {germanBlock(1)})).add(eventWith(2, {germanBlock(2)}));
  file.writeTo(path_.path());
  LogLevelScope level(0);
  {
    CapturedOutput quiet;
    setQuarvelBufferedRead(true);
  }
  std::vector<int> ids;
  {
    CapturedOutput capture;
    ASSERT_TRUE(openKovoEventFile(path_.c_str()));
    for (kovo::KovoEvent* e = getFirstKovoEvent(); e != nullptr; e = getNextKovoEvent()) {
      ids.push_back(e->getEvent()->event_id);
    }
    EXPECT_EQ(lines(capture.out()), (Lines{kBufferedOn}));
  }
  EXPECT_EQ(freadfunc, &fread_buffered);
  EXPECT_EQ(ids, (std::vector<int>{1, 2}));
  CapturedOutput quiet;
  closeKovoEventFile();
  setQuarvelBufferedRead(false);
}

}  // namespace
}  // namespace test_reader_state
