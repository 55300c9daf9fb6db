// Extraction of events into a new file: byte-for-byte copies behind the
// fixed header, an undisturbed walk through the source, the messages and
// byte counts, the refusals, and failing writes that leave no damaged event.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/builder/large_files.h"
#include "testing/support/alloc_faults.h"
#include "testing/support/capture.h"
#include "testing/support/io_faults.h"
#include "testing/support/opened_file.h"
#include "testing/support/reader_scope.h"

namespace test_extraction {
namespace {

using builder::Block;
using builder::Bytes;
using builder::Event;
using builder::EventFile;
using testsupport::CapturedOutput;
using testsupport::lines;
using Lines = std::vector<std::string>;

constexpr uint64_t kMiB = 1048576;

// The refusal texts are compared as whole captured lines, so a change of wording in the reader has
// to be made here as well.
const char* const kNotAvailable =
    "extractKovoEventToFile - file for extraction not available, please call "
    "\"initKovoEventExtraction(const char* filename)\" first";
// Several situations end in this one message: nothing read yet, a walk past the last event, an
// event whose blocks could not be read, and a buffered event that a refill moved to index 0.
const char* const kNoCurrentEvent =
    "extractKovoEventToFile - actEventBeginPos = 0, fseekfunc() aborted, cannot extract event";
const char* const kJumpBackFailed =
    "extractKovoEventToFile - jump back to the start of the event failed, cannot extract event";

// The header every extraction file starts with.
builder::FileHeader extractionHeader() {
  // The length field does not count its own four bytes: it holds 36 while the header takes 40
  // bytes in the file. Hence the 40 in the size checks below.
  builder::FileHeader header;
  header.length = 36;
  // The run mode of -1 makes the reader complain when it opens an extracted file; the first test
  // expects that message and still gets the file open.
  header.run_id = header.run_mode = header.file_id = -1;
  header.first_event_id = header.first_event_time = -1;
  header.last_event_id = header.last_event_time = -1;
  header.additional_info[0] = 0;
  header.additional_info[1] = 1;
  return header;
}

// A 6096-byte event: one German block with 12 info words and 5998 ADC bytes.
Event bigEvent(int32_t id) {
  Event event;
  event.event_id = id;
  event.run_ev_id = id;
  // The size is the sum of 44 bytes of event header, 30 fixed bytes of the block, 24 bytes for the
  // 12 info words and 2 * 2999 = 5998 ADC bytes, 6096 in total. Many expected messages and sizes
  // depend on it.
  event.blocks.push_back(builder::adcBlock(7, 1, 2999, 16, static_cast<uint32_t>(id)));
  return event;
}

// An event without blocks is just its 44 header bytes, the smallest extraction the tests use.
Event emptyEvent(int32_t id) {
  Event event;
  event.event_id = id;
  event.run_ev_id = id;
  return event;
}

// Blocks of every layout the reader knows, in one event.
Event mixedEvent(int32_t id) {
  Event event;
  event.event_id = id;
  event.seconds = 1000 + id;
  Block dutch;  // old Dutch block: no version word in the file
  dutch.hwType = builder::kDutch;
  dutch.lsid = 3;
  dutch.info.assign(10, 0x1111);
  Block french;
  french.hwType = builder::kFrench;
  french.lsid = 4;
  french.info = {1, 2, 3, 4};
  french.channel_mask = 1;
  french.ADC_resolution = 16;
  french.tracelength = 8;
  // One channel with 8 values of 16 bits gives these 16 bytes; trace length, mask and resolution
  // must be changed together with them.
  french.adc = Bytes(16, 0x5A);
  Block dummy;
  dummy.hwType = builder::kOspa;
  dummy.lsid = 9;
  dummy.info = {0xAAAA, 0xBBBB};
  event.blocks = {dutch, french, builder::specialGermanBlock(), dummy};
  return event;
}

std::vector<Event> sampleEvents() {
  // The order matters to the tests that pick events by index: index 1 is the 44-byte event, and
  // the even indices 0, 2 and 4 cover both a big and a mixed event.
  return {bigEvent(1), emptyEvent(2), mixedEvent(3), bigEvent(4), mixedEvent(5)};
}

// The file header followed by `events`, as an extraction must write it.
Bytes extractionFile(const std::vector<Event>& events) {
  // The expected bytes come from the builder's own encoding and not from anything the reader
  // delivered, so an error in the reader's copy cannot hide on both sides of a comparison.
  Bytes bytes = builder::encodeFileHeader(extractionHeader());
  for (const Event& event : events) {
    const Bytes encoded = builder::encodeEvent(event);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  return bytes;
}

Bytes wholeFile(const std::string& path) {
  const int64_t size = builder::fileSize(path);
  // The size is -1 for a file that does not exist, so a missing and an empty file both come back
  // as no bytes.
  if (size <= 0) return {};
  return builder::readFileBytes(path, 0, static_cast<size_t>(size));
}

// What the reader holds for the current event: its 44 header bytes and the
// memory of each station block.
struct Seen {
  // Both members are copies, so a snapshot stays valid after the reader moves on and reuses its
  // memory.
  Bytes header;
  std::vector<Bytes> blocks;
  bool operator==(const Seen& other) const {
    return header == other.header && blocks == other.blocks;
  }
};

Seen snapshot() {
  // An event must be current, because the reader's global pointers are read without a check;
  // walk() makes sure of that.
  Seen seen;
  const auto* head = reinterpret_cast<const uint8_t*>(actEvent.getEvent());
  seen.header.assign(head, head + 44);
  const int count = getKovoEventLsCount();
  // The reader's lengths count 16-bit units, hence the factor 2 to get bytes, here and for the
  // block length below.
  const uint8_t* end =
      reinterpret_cast<const uint8_t*>(evbody) + 2 * static_cast<size_t>(getKovoEventLength());
  for (int i = 0; i < count; ++i) {
    const auto* from = reinterpret_cast<const uint8_t*>(evbodyp[i]);
    // A block reaches to the start of the next one, so bytes between two blocks are compared too.
    // The last block has no successor and uses its own length, cut off at the end of the event.
    // Without blocks the loop does not run and `end` is not used.
    const uint8_t* to = i + 1 < count ? reinterpret_cast<const uint8_t*>(evbodyp[i + 1])
                                      : std::min(end, from + 2 * evbodyp[i]->length);
    seen.blocks.emplace_back(from, to);
  }
  return seen;
}

// Walks the open file from its first event; `each` is called for every
// event read, with its index.
std::vector<Seen> walk(const std::function<void(size_t)>& each = nullptr) {
  std::vector<Seen> seen;
  // Each walk starts again at the first event, wherever the reader stood, so a test can walk the
  // same open file twice and compare the results.
  getFirstKovoEvent();
  if (!actEventRead) return seen;
  do {
    // The snapshot is taken before the callback runs. Disturbance caused by an extraction
    // therefore shows in the snapshots of the following events, not in that of the event just
    // extracted.
    seen.push_back(snapshot());
    if (each) each(seen.size() - 1);
  } while (getNextKovoEvent() != nullptr);
  return seen;
}

class Extraction : public ::testing::Test {
 protected:
  // Extraction file and buffered mode are global state of the reader. This runs before the members
  // are destroyed, so the extraction file is closed before its path object goes, and the next test
  // starts in standard mode.
  void TearDown() override {
    closeKovoEventExtraction();
    setQuarvelBufferedRead(false);
  }

  // Opening normally reads the first event as well, so a test can extract right after this call. A
  // failed assertion here leaves this helper only; the calling test goes on.
  void openSource(const std::vector<Event>& events) {
    testsupport::writeEvents(source_, events);
    ASSERT_TRUE(openKovoEventFile(source_.c_str()));
  }

  // Level 0 is the base for each test; those that check progress lines raise it with a nested
  // scope.
  testsupport::LogLevelScope level_{0};
  testsupport::ReaderCleanup cleanup_;
  builder::TempPath source_{"extract-source"};
  builder::TempPath target_{"extract-target"};
};

TEST_F(Extraction, EveryEventGivesAFileTheReaderWalksBackUnchanged) {
  const std::vector<Event> events = sampleEvents();
  openSource(events);
  ASSERT_TRUE(initKovoEventExtraction(target_.c_str()));
  EXPECT_TRUE(exfileOpenend);
  const std::vector<Seen> original = walk([](size_t) { EXPECT_TRUE(extractKovoEventToFile()); });
  ASSERT_EQ(original.size(), events.size());
  EXPECT_TRUE(closeKovoEventExtraction());

  size_t total = 0;
  for (const Event& event : events) total += static_cast<size_t>(event.effectiveLength());
  // The total is the 40-byte file header plus the events, with nothing between or after them.
  EXPECT_EQ(builder::fileSize(target_.path()), static_cast<int64_t>(40 + total));
  EXPECT_EQ(wholeFile(target_.path()), extractionFile(events));

  closeKovoEventFile();
  CapturedOutput captured;
  ASSERT_TRUE(openKovoEventFile(target_.c_str()));
  captured.stop();
  // The output is filtered for this one message, so other lines written while opening do not
  // matter here.
  EXPECT_EQ(testsupport::linesWith(lines(captured.err()), "KOVO_NORMAL_RUN"),
            Lines{"quarvel - openKovoEventFile() - KOVO file is not of mode KOVO_NORMAL_RUN which "
                  "is the only one suported yet"});
  EXPECT_EQ(getKovoFileHeaderRunId(), -1);
  // The walk now runs over the extracted file and has to give the same headers and blocks as the
  // walk over the source.
  EXPECT_EQ(walk(), original);
}

TEST_F(Extraction, EverySecondEventLeavesTheWalkThroughTheSourceUnchanged) {
  const std::vector<Event> events = sampleEvents();
  openSource(events);
  const std::vector<Seen> plain = walk();
  ASSERT_EQ(plain.size(), events.size());

  ASSERT_TRUE(initKovoEventExtraction(target_.c_str()));
  // Extracting at indices 0, 2 and 4 mixes both ways to the next event: after an extraction, which
  // jumps back and reads again, and after a plain read.
  const std::vector<Seen> extracting = walk([](size_t index) {
    if (index % 2 == 0) EXPECT_TRUE(extractKovoEventToFile());
  });
  EXPECT_EQ(extracting, plain);
  closeKovoEventExtraction();
  EXPECT_EQ(wholeFile(target_.path()), extractionFile({events[0], events[2], events[4]}));
}

TEST_F(Extraction, MessagesAndByteCounts) {
  openSource({bigEvent(1), emptyEvent(2)});
  // The second pass reuses the target path, and its size check at the end holds only if the init
  // starts the file anew instead of appending.
  for (bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "buffered" : "standard");
    // The mode is switched while no source is open, so the file is opened and read in one mode
    // throughout.
    closeKovoEventFile();
    setQuarvelBufferedRead(buffered);
    ASSERT_TRUE(openKovoEventFile(source_.c_str()));
    {
      testsupport::LogLevelScope level(2);
      CapturedOutput captured;
      ASSERT_TRUE(initKovoEventExtraction(target_.c_str()));
      const std::string p = target_.path();
      EXPECT_EQ(
          lines(captured.out()),
          (Lines{"quarvel - initKovoEventExtraction() - opening event extraction file " + p +
                     " for writing ",
                 "quarvel - initKovoEventExtraction() - opened event extraction file " + p,
                 "initKovoEventExtraction() - filled event header of size 40",
                 "initKovoEventExtraction() - dumping file header : dumpKovoFileHeader() - "
                 "dumping header of size 40",
                 "\tlength :\t36", "\trun_id :\t-1", "\tfile_id :\t-1", "\tfirst_event_id :\t-1",
                 "\tfirst_event_time :\t-1", "\tlast_event_id :\t-1", "\tlast_event_time :\t-1",
                 "\tadditional_info[i] :\t0", "\tadditional_info[i] :\t1", "",
                 "initKovoEventExtraction() - writing file header ... "}));
      EXPECT_EQ(captured.err(), "");
    }
    testsupport::LogLevelScope level(1);
    // In standard mode the buffer index is whatever the buffered layer left.
    const auto index = [buffered](uint64_t position) {
      return "extractKovoEventToFile current buffer index: " +
             std::to_string(buffered ? position : bufferCurrentIndex);
    };
    // Numbers are decimal even when a writer left the stream in hexadecimal.
    llout1 << std::hex;
    CapturedOutput first;
    EXPECT_TRUE(extractKovoEventToFile());
    first.stop();
    // The event lies between the 40-byte file header and 40 + 6096 = 6136. After the jump back the
    // position must read 40, and after the second read 6136 again, or the walk would continue at
    // the wrong place.
    EXPECT_EQ(
        lines(first.out()),
        (Lines{"extractKovoEventToFile - extracting event of length 6096 bytes ...", index(40),
               "extractKovoEventToFile jump back in file to extract an event, ftellfunc = "
               "40, nextEventBeginPos = 6136",
               "extractKovoEventToFile after reading the event the second time, ftellfunc "
               "= 6136, nextEventBeginPos = 6136",
               index(6136),
               "extractKovoEventToFile - extracted event of length 6096 bytes, extracted "
               "6096 bytes in total to file"}));
    EXPECT_EQ(first.err(), "");
    EXPECT_EQ(bytesExtracted, 6096);

    {
      testsupport::LogLevelScope quiet(0);
      ASSERT_NE(getNextKovoEvent(), nullptr);
    }
    CapturedOutput second;
    EXPECT_TRUE(extractKovoEventToFile());
    second.stop();
    // The total adds up over the events of one extraction file: 6096 + 44 = 6140.
    EXPECT_EQ(lines(second.out()).back(),
              "extractKovoEventToFile - extracted event of length 44 bytes, extracted 6140 bytes "
              "in total to file");
    EXPECT_EQ(bytesExtracted, 6140);
    // The copy buffer lives for one extraction only and must be gone afterwards.
    EXPECT_EQ(extractBuffer, nullptr);

    CapturedOutput closing;
    EXPECT_TRUE(closeKovoEventExtraction());
    // Closing without an open file also succeeds. It reports 0 bytes because the first close has
    // reset the count.
    EXPECT_TRUE(closeKovoEventExtraction());
    EXPECT_EQ(lines(closing.out()),
              (Lines{"closeKovoEventExtraction - extracted 6140 bytes in total to file",
                     "closeKovoEventExtraction - extracted 0 bytes in total to file"}));
    EXPECT_EQ(builder::fileSize(target_.path()), 40 + 6140);
  }
}

TEST_F(Extraction, ByteCountStopsAtIntMax) {
  openSource({emptyEvent(1)});
  ASSERT_TRUE(initKovoEventExtraction(target_.c_str()));
  // Only 10 is left up to the limit and the event has 44 bytes, so a plain addition would overflow
  // the int. The count has to stop at INT_MAX while the event is still written in full, as the
  // size of 84 bytes shows.
  bytesExtracted = INT_MAX - 10;
  EXPECT_TRUE(extractKovoEventToFile());
  EXPECT_EQ(bytesExtracted, INT_MAX);
  EXPECT_EQ(builder::fileSize(target_.path()), 40 + 44);
}

TEST_F(Extraction, CopyThatCannotBeAllocatedIsRefusedBeforeItIsAnnounced) {
  openSource({bigEvent(1), emptyEvent(2)});
  ASSERT_TRUE(initKovoEventExtraction(target_.c_str()));
  // The position behind the first event. It must be the same after the refusal, which shows that
  // the buffer is requested before the jump back.
  const long after = ftellfunc(eventFile);
  testsupport::LogLevelScope level(1);
  CapturedOutput captured;
  bool result = true;
  {
    // The fault is aimed at the exact size of the event, so other allocations go through. The
    // check of failed() below makes sure that it really struck.
    testsupport::FailingMallocOfSize noMemory(6096);
    result = extractKovoEventToFile();
    ASSERT_TRUE(noMemory.failed());
  }
  captured.stop();
  EXPECT_FALSE(result);
  // Only the error: the progress line comes after the buffer.
  EXPECT_EQ(captured.out(), "");
  EXPECT_EQ(lines(captured.err()),
            Lines{"extractKovoEventToFile - couldn't allocate memory to extract event .."});
  EXPECT_EQ(ftellfunc(eventFile), after);
  EXPECT_EQ(bytesExtracted, 0);

  // The refused event is still the current one, so a second try without the fault copies it
  // completely and the file shows no trace of the first.
  CapturedOutput again;
  EXPECT_TRUE(extractKovoEventToFile());
  again.stop();
  closeKovoEventExtraction();
  EXPECT_EQ(wholeFile(target_.path()), extractionFile({bigEvent(1)}));
}

// Runs `action` and returns what it wrote to standard error.
Lines errorsOf(const std::function<void()>& action) {
  // Standard output of the action is captured too and dropped. The action returns nothing, so
  // callers hand its result out through a captured variable.
  CapturedOutput captured;
  action();
  captured.stop();
  return lines(captured.err());
}

TEST_F(Extraction, RefusesWithoutAnExtractionFile) {
  openSource({bigEvent(1)});
  // The result starts as true, so a call that did not run or did not refuse makes the check below
  // fail. The other refusal tests use the same pattern.
  bool result = true;
  EXPECT_EQ(errorsOf([&] { result = extractKovoEventToFile(); }), Lines{kNotAvailable});
  EXPECT_FALSE(result);

  ASSERT_TRUE(initKovoEventExtraction(target_.c_str()));
  // After closing, the state must be the same as before the init: a further extraction is refused
  // and the closed file keeps just its 40-byte header.
  closeKovoEventExtraction();
  EXPECT_EQ(errorsOf([&] { result = extractKovoEventToFile(); }), Lines{kNotAvailable});
  EXPECT_FALSE(result);
  EXPECT_EQ(builder::fileSize(target_.path()), 40);
}

TEST_F(Extraction, RefusesFileNamesItCannotUse) {
  // The directory in this path does not exist, so opening the file for writing fails. The string
  // must outlive the cases, which hold a pointer into it.
  const std::string missingDir = target_.path() + "-missing/events.f0001";
  struct Case {
    const char* name;
    std::string error;
  };
  const Case cases[] = {
      {nullptr, "initKovoEventExtraction - got empty filename for event extraction file!"},
      {"", "initKovoEventExtraction - got empty filename for event extraction file!"},
      {missingDir.c_str(), "quarvel - initKovoEventExtraction() - opening event extraction file " +
                               missingDir + " failed!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    bool result = true;
    EXPECT_EQ(errorsOf([&] { result = initKovoEventExtraction(c.name); }), Lines{c.error});
    EXPECT_FALSE(result);
    EXPECT_EQ(exfile, nullptr);
  }
  EXPECT_EQ(builder::fileSize(missingDir), -1);
}

TEST_F(Extraction, HeaderThatCannotBeWrittenFailsTheInit) {
  bool result = true;
  // This device can be opened, but writing to it fails with a full-disk error. The init must
  // therefore look at the outcome of the write itself, and must not leave a file handle behind
  // that later extractions would use.
  EXPECT_EQ(errorsOf([&] { result = initKovoEventExtraction("/dev/full"); }),
            Lines{"quarvel - initKovoEventExtraction() - writing file header to event extraction "
                  "file /dev/full failed!!"});
  EXPECT_FALSE(result);
  EXPECT_EQ(exfile, nullptr);
}

TEST_F(Extraction, SecondInitKeepsTheOpenFile) {
  openSource({bigEvent(1), emptyEvent(2)});
  builder::TempPath other("extract-other");
  // The file must not exist beforehand, because the size of -1 checked below is the proof that the
  // refused init did not create it.
  std::remove(other.c_str());
  ASSERT_TRUE(initKovoEventExtraction(target_.c_str()));
  bool result = true;
  EXPECT_EQ(errorsOf([&] { result = initKovoEventExtraction(other.c_str()); }),
            Lines{"quarvel - initKovoEventExtraction() - an event extraction file is still open, "
                  "call closeKovoEventExtraction() first!"});
  EXPECT_FALSE(result);
  EXPECT_EQ(builder::fileSize(other.path()), -1);

  EXPECT_TRUE(extractKovoEventToFile());
  closeKovoEventExtraction();
  EXPECT_EQ(wholeFile(target_.path()), extractionFile({bigEvent(1)}));
}

TEST_F(Extraction, RefusesWhenNoEventIsCurrent) {
  const std::vector<Event> events = {bigEvent(1), emptyEvent(2)};
  {
    // Without automatic reading the source is opened but stays at position 0 with no event header
    // read. The scope ends right after opening.
    testsupport::AutoReadScope noAutoRead(false);
    openSource(events);
  }
  ASSERT_TRUE(initKovoEventExtraction(target_.c_str()));

  // Nothing read yet: no event header is taken from the current position.
  bool result = true;
  EXPECT_EQ(errorsOf([&] { result = extractKovoEventToFile(); }), Lines{kNoCurrentEvent});
  EXPECT_FALSE(result);
  // The refusal must not move the source or read a header as a side effect.
  EXPECT_EQ(ftellfunc(eventFile), 0);
  EXPECT_FALSE(actEventHeaderRead);

  // After the last event the end of the file was met and no event is current.
  EXPECT_EQ(walk().size(), events.size());
  EXPECT_EQ(errorsOf([&] { result = extractKovoEventToFile(); }), Lines{kNoCurrentEvent});
  EXPECT_FALSE(result);

  // No source file open.
  getFirstKovoEvent();
  closeKovoEventFile();
  EXPECT_EQ(errorsOf([&] { result = extractKovoEventToFile(); }),
            Lines{"quarvel - extractKovoEventToFile() - no kovo event file open!"});
  EXPECT_FALSE(result);

  closeKovoEventExtraction();
  EXPECT_EQ(builder::fileSize(target_.path()), 40);
}

TEST_F(Extraction, RefusesAnEventWhoseBlocksCouldNotBeRead) {
  EventFile file;
  file.add(bigEvent(1)).add(bigEvent(2));
  // The second event starts at 40 + 6096 = 6136 and keeps 3000 of its 6096 bytes. Headers and info
  // words take 98 bytes, so the file ends after 2902 of 5998 ADC bytes.
  file.writeTo(source_.path(), 40 + 6096 + 3000);  // the second event ends inside its ADC data
  ASSERT_TRUE(openKovoEventFile(source_.c_str()));
  {
    testsupport::LogLevelScope quiet(0);
    CapturedOutput ignored;
    ASSERT_EQ(getNextKovoEvent(), nullptr);
  }
  // The event header did arrive and only the blocks failed. The extraction thus knows a length and
  // announces it, but must not go by the header alone.
  ASSERT_TRUE(actEventHeaderRead);
  ASSERT_TRUE(initKovoEventExtraction(target_.c_str()));

  testsupport::LogLevelScope level(1);
  CapturedOutput captured;
  EXPECT_FALSE(extractKovoEventToFile());
  EXPECT_EQ(lines(captured.out()),
            Lines{"extractKovoEventToFile - extracting event of length 6096 bytes ..."});
  EXPECT_EQ(lines(captured.err()), Lines{kNoCurrentEvent});
  EXPECT_EQ(builder::fileSize(target_.path()), 40);
}

TEST_F(Extraction, RefusesAnEventWhoseLengthDisagreesWithItsBytes) {
  Event wrong = bigEvent(2);
  // Only the length field is changed; the event still takes 6096 bytes in the file, against the
  // 6196 it claims.
  wrong.length = 6096 + 100;  // more than its blocks take
  const std::vector<Event> events = {bigEvent(1), wrong, emptyEvent(3)};
  openSource(events);
  // The reader finds the third event in spite of the wrong length, so the walk with extraction can
  // be held against this one.
  const std::vector<Seen> plain = walk();
  ASSERT_EQ(plain.size(), 3u);

  ASSERT_TRUE(initKovoEventExtraction(target_.c_str()));
  std::vector<bool> results;
  Lines errors;
  const std::vector<Seen> extracting = walk([&](size_t index) {
    if (index == 1) {
      bool result = true;
      errors = errorsOf([&] { result = extractKovoEventToFile(); });
      results.push_back(result);
    } else {
      results.push_back(extractKovoEventToFile());
    }
  });
  EXPECT_EQ(results, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(errors, Lines{"extractKovoEventToFile - event length 6196 bytes does not match the "
                          "6096 bytes read for the event, cannot extract event"});
  EXPECT_EQ(extracting, plain);
  closeKovoEventExtraction();
  // The refusal leaves no gap: the third event follows directly on the first.
  EXPECT_EQ(wholeFile(target_.path()), extractionFile({events[0], events[2]}));
}

TEST_F(Extraction, FailedSecondReadReturnsToTheFollowingEvent) {
  const std::vector<Event> events = sampleEvents();
  openSource(events);
  const std::vector<Seen> plain = walk();
  ASSERT_TRUE(initKovoEventExtraction(target_.c_str()));

  Lines out;
  Lines err;
  bool result = true;
  const std::vector<Seen> extracting = walk([&](size_t index) {
    if (index != 1) return;
    testsupport::LogLevelScope level(1);
    // The fault is armed after the walk has read the event, so it hits the read made by the
    // extraction after its jump back.
    testsupport::IoFaults::failRead(1);
    CapturedOutput captured;
    result = extractKovoEventToFile();
    captured.stop();
    // The fault works through the reader's read function, so the real one is put back. The
    // stream's error flag is cleared as well, so that the rest of the walk starts from a clean
    // stream.
    freadfunc = std::fread;
    std::clearerr(eventFile);
    out = lines(captured.out());
    err = lines(captured.err());
  });
  EXPECT_FALSE(result);
  EXPECT_EQ(err, Lines{"extractKovoEventToFile - error reading 44 bytes from file!"});
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "extractKovoEventToFile - error reading 44 bytes from file!");
  // The failure came after the jump back, so equal walks show that the position was set behind the
  // event again; otherwise the 44-byte event would turn up twice or the following ones would be
  // garbled.
  EXPECT_EQ(extracting, plain);
  EXPECT_EQ(extractBuffer, nullptr);
  closeKovoEventExtraction();
  EXPECT_EQ(builder::fileSize(target_.path()), 40);
}

// Limits the size of files the process may write; writes beyond the limit
// fail instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // The signal is ignored before the limit is lowered, because its default action ends the
    // process.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes first and the signal handler second, so at no time is the limit in force with
    // the default action. Both settings hold for the whole process, so the scope should be kept
    // short.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  // A copy would restore the saved settings a second time, possibly in the middle of another
  // scope.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_;
  void (*previous_)(int);
};

TEST_F(Extraction, FailedWriteLeavesNoPartOfTheEvent) {
  const std::vector<Event> events = {bigEvent(1), emptyEvent(2), bigEvent(3), bigEvent(4)};
  openSource(events);
  ASSERT_TRUE(initKovoEventExtraction(target_.c_str()));
  std::vector<bool> results;
  Lines err;
  const std::vector<Seen> plain = walk();
  const std::vector<Seen> extracting = walk([&](size_t index) {
    if (index != 2) {
      results.push_back(extractKovoEventToFile());
      return;
    }
    // Room for half of the event: the write stops in its middle.
    const rlim_t room = 40 + 6096 + 44 + 3000;
    bool result = true;
    {
      // The third event starts at 40 + 6096 + 44 = 6180 and the limit lies at 9180, so 3000 of its
      // 6096 bytes fit. The limit covers this one extraction and is lifted before the fourth
      // event.
      FileSizeLimit limit(room);
      err = errorsOf([&] { result = extractKovoEventToFile(); });
    }
    results.push_back(result);
    // The size is back at 6180, the end of the second event, so the part that did get through has
    // been cut off.
    EXPECT_EQ(builder::fileSize(target_.path()), 40 + 6096 + 44);
  });
  EXPECT_EQ(results, (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(err, Lines{"extractKovoEventToFile - extracting event length 6096 bytes failed with "
                       "return value 0 !!!!??? Problems reading or writing to file???"});
  EXPECT_EQ(extracting, plain);
  // The count takes in the three complete events: 6096 + 44 + 6096 = 12236. The failed one adds
  // nothing.
  EXPECT_EQ(bytesExtracted, 6096 + 44 + 6096);
  closeKovoEventExtraction();
  // The next event follows the last complete one.
  EXPECT_EQ(wholeFile(target_.path()), extractionFile({events[0], events[1], events[3]}));
}

TEST_F(Extraction, FileThatCannotBeRepairedIsClosed) {
  openSource({bigEvent(1), emptyEvent(2)});
  const std::string fifo = target_.path() + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reading end is opened first, since opening a FIFO for writing blocks until there is a
  // reader. O_NONBLOCK lets this open return without a writer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(initKovoEventExtraction(fifo.c_str()));
  char header[40];
  // The header can be read before any extraction, so the init has really sent it and not left it
  // in the stream's buffer. It also empties the pipe.
  EXPECT_EQ(read(reader, header, sizeof(header)), 40);
  close(reader);  // nobody reads any more: the next write fails

  // Writing to a pipe without a reader raises SIGPIPE, which would end the test; ignored, it
  // becomes a plain write error.
  void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
  bool result = true;
  const Lines err = errorsOf([&] { result = extractKovoEventToFile(); });
  std::signal(SIGPIPE, previous);
  EXPECT_FALSE(result);
  // A FIFO cannot be shortened, so the repair that works for a regular file fails here. Closing
  // the file keeps later events from being written behind a damaged one.
  EXPECT_EQ(err, (Lines{"extractKovoEventToFile - extracting event length 6096 bytes failed with "
                        "return value 0 !!!!??? Problems reading or writing to file???",
                        "extractKovoEventToFile - could not remove the partly written event from "
                        "the extraction file, closing it"}));
  EXPECT_EQ(exfile, nullptr);
  // Losing the extraction file does not stop the reader: the next event is still delivered, and
  // extracting it gives the usual refusal.
  ASSERT_NE(getNextKovoEvent(), nullptr);
  EXPECT_EQ(errorsOf([&] { result = extractKovoEventToFile(); }), Lines{kNotAvailable});
  std::remove(fifo.c_str());
}

// Buffered reading of a file beyond the buffer: event `target` starts at
// buffer index `start`, all events before it lie wholly below 15 MiB, and
// the file is long enough that the refill at 15 MiB does not reach its end.
struct BufferedSource {
  builder::FileLayout layout;
  size_t target = 0;
};

BufferedSource writeBufferedSource(const std::string& path, uint64_t start) {
  // This event is encoded just to learn the length shared by the events after the filler, which
  // use the same block parameters apart from the last argument.
  const Event shape = [] {
    Event event;
    event.blocks.push_back(builder::adcBlock(5, 0xF, 1000, 12, 0));
    return event;
  }();
  const uint64_t length = builder::encodeEvent(shape).size();
  const uint64_t fillerMin = 44 + 30;  // one dummy block without info
  BufferedSource source;
  // Event 0 takes up the remainder so that whole events end exactly at `start`. With length 100
  // and start 1000, 886 bytes remain after 40 and 74: 8 events and 86 bytes, so 43 info words and
  // target 9. Event 0 ends at 200, and 8 events lead to 1000. `start` must be at least 114, and
  // the remainder even.
  source.target = static_cast<size_t>((start - 40 - fillerMin) / length) + 1;
  const uint64_t fillerInfo = ((start - 40 - fillerMin) % length) / 2;
  // About 3 MiB of events follow from the target on, which carries the file to nearly 18 MiB.
  const size_t count = source.target + static_cast<size_t>(3 * kMiB / length);
  source.layout = builder::writeEventStream(path, builder::FileHeader{}, count, [&](size_t i) {
    Event event;
    if (i == 0) {
      Block filler;
      filler.hwType = builder::kOspa;
      filler.info.assign(fillerInfo, 0x4242);
      event.blocks.push_back(filler);
    } else {
      event.blocks.push_back(builder::adcBlock(5, 0xF, 1000, 12, static_cast<uint32_t>(i)));
    }
    // Ids equal the indices, so a walk that skips or repeats an event shows up against idsUpTo().
    event.event_id = static_cast<int32_t>(i);
    return event;
  });
  return source;
}

// Extracts every event of the buffered source; returns the index of each
// event refused and the errors of the extraction of event `watch`.
struct BufferedRun {
  std::vector<size_t> refused;
  std::vector<int32_t> ids;
  Lines watchedErrors;
};

BufferedRun extractAllBuffered(const char* source, const char* target, size_t watch) {
  BufferedRun run;
  setQuarvelBufferedRead(true);
  // EXPECT is used because ASSERT needs a function that returns void.
  EXPECT_TRUE(openKovoEventFile(source));
  EXPECT_TRUE(initKovoEventExtraction(target));
  walk([&](size_t index) {
    // The id is noted before the extraction, so a position spoiled by one extraction shows in the
    // id of the next event.
    run.ids.push_back(getKovoEventEventId());
    bool result = true;
    if (index == watch) {
      run.watchedErrors = errorsOf([&] { result = extractKovoEventToFile(); });
    } else {
      result = extractKovoEventToFile();
    }
    if (!result) run.refused.push_back(index);
  });
  closeKovoEventExtraction();
  return run;
}

// The extraction file expected from `layout` without event `skipped`.
Bytes expectedWithout(const std::string& source, const builder::FileLayout& layout,
                      size_t skipped) {
  // The events are cut out of the source by the offsets and lengths noted when it was written, so
  // the expectation does not depend on the reader.
  Bytes expected = builder::encodeFileHeader(extractionHeader());
  const Bytes all = wholeFile(source);
  for (size_t i = 0; i < layout.eventOffset.size(); ++i) {
    if (i == skipped) continue;
    const auto from = all.begin() + static_cast<long>(layout.eventOffset[i]);
    expected.insert(expected.end(), from, from + layout.eventLength[i]);
  }
  return expected;
}

std::vector<int32_t> idsUpTo(size_t count) {
  std::vector<int32_t> ids;
  for (size_t i = 0; i < count; ++i) ids.push_back(static_cast<int32_t>(i));
  return ids;
}

TEST_F(Extraction, BufferedEventWhoseFirstReadRefilledIsRefused) {
  // The event starts 4 bytes above 15 MiB: reading its length refills the
  // buffer, which moves the event to index 0.
  const BufferedSource source = writeBufferedSource(source_.path(), 15 * kMiB + 4);
  // Checks the filler arithmetic first: with the event a few bytes off, the refill would come at
  // another point and the test would miss its case.
  ASSERT_EQ(source.layout.eventOffset[source.target], 15 * kMiB + 4);
  ASSERT_GT(source.layout.size, 16 * kMiB + kMiB);

  const BufferedRun run = extractAllBuffered(source_.c_str(), target_.c_str(), source.target);
  EXPECT_EQ(run.ids, idsUpTo(source.layout.eventOffset.size()));
  EXPECT_EQ(run.refused, std::vector<size_t>{source.target});
  // At index 0 the start of the event cannot be told from "no event", which is also 0. The
  // extraction therefore refuses it, although the walk delivers the event as usual.
  EXPECT_EQ(run.watchedErrors, Lines{kNoCurrentEvent});
  EXPECT_EQ(wholeFile(target_.path()),
            expectedWithout(source_.path(), source.layout, source.target));
}

TEST_F(Extraction, BufferedEventWhoseStartLeftTheBufferIsRefused) {
  // The event starts 10 bytes below 15 MiB: the refill comes in the middle
  // of its header and discards its first 12 bytes.
  const BufferedSource source = writeBufferedSource(source_.path(), 15 * kMiB - 10);
  ASSERT_EQ(source.layout.eventOffset[source.target], 15 * kMiB - 10);
  const uint32_t length = source.layout.eventLength[source.target];

  const BufferedRun run = extractAllBuffered(source_.c_str(), target_.c_str(), source.target);
  EXPECT_EQ(run.ids, idsUpTo(source.layout.eventOffset.size()));
  EXPECT_EQ(run.refused, std::vector<size_t>{source.target});
  // After the refill the buffer begins 12 bytes into the event, so its end lies at index length -
  // 12. Going back by the full length would lead to index -12, which the buffered seek rejects;
  // the extraction then adds its own message. The start is not 0 here, so this case gets as far as
  // the jump.
  EXPECT_EQ(run.watchedErrors, (Lines{" - fseek_buffered - offset: -" + std::to_string(length) +
                                          " + current position = " + std::to_string(length - 12) +
                                          " exceeds size of buffer 16777216!!",
                                      kJumpBackFailed}));
  EXPECT_EQ(wholeFile(target_.path()),
            expectedWithout(source_.path(), source.layout, source.target));
}

}  // namespace
}  // namespace test_extraction
