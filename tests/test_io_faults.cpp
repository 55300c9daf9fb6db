// I/O faults during a walk through an event file: every read, seek and
// position query that a full walk makes is, in turn, made to fail or to come
// back short, with the standard and with the buffered I/O functions. The
// walk must end in failure results with their messages, never report an
// event that differs from the file, and leave an extraction file that holds
// only whole, unchanged events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/builder/large_files.h"
#include "testing/builder/traced_block.h"
#include "testing/support/capture.h"
#include "testing/support/io_faults.h"
#include "testing/support/reader_scope.h"

namespace test_io_faults {
namespace {

using builder::Block;
using builder::Bytes;
using builder::Event;

using testsupport::IoCall;
using testsupport::IoFault;

// A traced block whose version word differs from block to block too.
Block versionedBlock(uint8_t lsid, uint8_t hwType, uint8_t hwVersion, uint16_t mask,
                     uint16_t samples, size_t infoWords, unsigned seed) {
  Block block = builder::tracedBlock(lsid, hwType, hwVersion, mask, samples, infoWords, seed);
  block.version = static_cast<uint16_t>(seed + 1);
  return block;
}

Event event(int id, std::vector<Block> blocks) {
  Event e;
  e.event_id = id;
  e.run_ev_id = 100 + id;
  e.seconds = 5000 + id;
  e.nanoseconds = 300 * id;
  e.event_type = static_cast<uint16_t>(1u << (id % 7));
  e.first_ls_id = blocks.empty() ? 0 : blocks[0].lsid;
  e.blocks = std::move(blocks);
  return e;
}

struct Sample {
  const char* name;
  std::vector<Event> events;
};

std::vector<Sample> samples() {
  using builder::kDutch;
  using builder::kFrench;
  using builder::kGerman;
  using builder::kOspa;
  return {
      {"mixed_hardware",
       {event(1, {versionedBlock(3, kGerman, 2, 0x5, 8, 12, 1),
                  versionedBlock(4, kDutch, 3, 0x1, 6, 19, 2),
                  versionedBlock(5, kFrench, 1, 0x3, 5, 12, 3)}),
        event(2, {builder::specialGermanBlock(7, 0xBEEF), versionedBlock(6, kOspa, 0, 0x0, 0, 4, 4),
                  versionedBlock(8, kGerman, 0, 0x2, 4, 10, 5)}),
        event(3, {}),
        event(4, {versionedBlock(9, kDutch, 2, 0x3, 4, 19, 6),
                  versionedBlock(10, kGerman, 3, 0xF, 4, 12, 7)}),
        event(5, {versionedBlock(11, kFrench, 4, 0x8, 3, 2, 8)})}},
      {"old_blocks_and_special_german_block",
       {event(7, {versionedBlock(12, kDutch, 1, 0x1, 4, 12, 9),
                  versionedBlock(13, builder::kUnknown0, 0, 0x0, 0, 3, 10)}),
        event(8, {versionedBlock(14, kGerman, 1, 0x0, 0, 12, 11)}),
        // Blocks of 16 words that differ from the special German block in
        // one mark each, then the special block itself.
        event(9, {versionedBlock(22, kGerman, 2, 0x0, 0, 2, 12),
                  versionedBlock(21, kGerman, 1, 0x0, 0, 2, 13),
                  versionedBlock(22, kDutch, 1, 0x0, 0, 2, 14),
                  versionedBlock(22, kGerman, 1, 0x0, 0, 3, 15),
                  builder::specialGermanBlock(2, 0x1234)})}},
  };
}

// What a program sees of the current event: the header fields, every
// station block word by word and the trace of every present channel.
std::string fingerprint() {
  std::ostringstream text;
  const kovo::kovo_event& header = *actEvent.getEvent();
  text << header.length << ' ' << header.run_id << ' ' << header.event_id << ' ' << header.run_ev_id
       << ' ' << header.first_ls_id << ' ' << header.seconds << ' ' << header.nanoseconds << ' '
       << header.event_type << ' ' << header.additional_info[0] << ' ' << header.additional_info[1]
       << ' ' << header.ls_count << '\n';
  for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
       block = getKovoEventNextLsData()) {
    const UINT16* words = reinterpret_cast<const UINT16*>(block);
    for (int i = 0; i < block->length; ++i) text << words[i] << ' ';
    for (int channel = 1; channel <= 4; ++channel) {
      UINT16* trace = getKovoEvbChannelXData(channel);
      if (trace == nullptr) continue;
      text << "| " << channel << ':';
      for (int i = 0; i < getKovoEvbTracelength(); ++i) text << ' ' << trace[i];
      if (!getKovoEvbHardwareIsFrench()) std::free(trace);
    }
    text << '\n';
  }
  return text.str();
}

// The outcome of one walk: header, first event, the next one, back to the
// first, then on to the end of the file, extracting every event visited.
struct Walk {
  bool headerRead = false;
  std::vector<std::string> visits;  // events read successfully, in order
  std::vector<bool> extracted;      // per visit: the extraction succeeded
  std::vector<std::string> failed;  // the calls that gave failure results
  std::string err;
  std::string out;

  int extractedCount() const {
    int n = 0;
    for (bool e : extracted) n += e ? 1 : 0;
    return n;
  }
};

void visit(Walk* walk) {
  walk->visits.push_back(fingerprint());
  const bool extracted = extractKovoEventToFile();
  walk->extracted.push_back(extracted);
  if (!extracted) walk->failed.push_back("extractKovoEventToFile");
}

Walk walkThrough(const std::string& path, const std::string& extractionPath, bool buffered,
                 long faultAt, IoFault fault) {
  Walk walk;
  testsupport::ReaderCleanup cleanup;
  testsupport::AutoReadScope noAutoRead(false);
  testsupport::CapturedOutput output;
  setQuarvelBufferedRead(buffered);
  // The open selects the I/O functions anew, so the faults come in after it.
  if (!openKovoEventFile(path.c_str()) || !initKovoEventExtraction(extractionPath.c_str())) {
    walk.failed.push_back("open");
    return walk;
  }
  testsupport::IoFaults::install(faultAt, fault);

  walk.headerRead = readKovoFileHeader();
  if (!walk.headerRead) {
    walk.failed.push_back("readKovoFileHeader");
  } else {
    // First, next, first again, then next until the end.
    const bool firstCalls[] = {true, false, true};
    bool going = true;
    for (bool first : firstCalls) {
      if (first) {
        getFirstKovoEvent();
        going = actEventRead;
      } else {
        going = getNextKovoEvent() != nullptr;
      }
      if (!going) {
        walk.failed.push_back(first ? "getFirstKovoEvent" : "getNextKovoEvent");
        break;
      }
      visit(&walk);
    }
    while (going) {
      if (getNextKovoEvent() == nullptr) {
        walk.failed.push_back("getNextKovoEvent");
        break;
      }
      visit(&walk);
    }
  }
  closeKovoEventExtraction();
  freeEvbody();
  setQuarvelBufferedRead(false);
  output.stop();
  walk.err = output.err();
  walk.out = output.out();
  return walk;
}

bool anyLineWith(const std::string& text, const std::vector<std::string>& pieces) {
  for (const std::string& line : testsupport::lines(text)) {
    for (const std::string& piece : pieces) {
      if (line.find(piece) != std::string::npos) return true;
    }
  }
  return false;
}

int linesWith(const std::string& text, const std::string& piece) {
  return static_cast<int>(testsupport::linesWith(testsupport::lines(text), piece).size());
}

struct Case {
  size_t sample;
  bool buffered;
};

class IoFaults : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    sample_ = samples()[GetParam().sample];
    builder::EventFile file;
    for (const Event& e : sample_.events) file.add(e);
    file.writeTo(source_.path());
    for (const Event& e : sample_.events) sourceEvents_.push_back(builder::encodeEvent(e));
  }

  // The extraction file a walk must leave: the fixed header, then the
  // events of the visits whose extraction succeeded, unchanged.
  Bytes expectedExtraction(const Walk& walk, const std::vector<size_t>& eventOfVisit) const {
    builder::FileHeader header;
    header.run_id = header.run_mode = header.file_id = -1;
    header.first_event_id = header.first_event_time = -1;
    header.last_event_id = header.last_event_time = -1;
    Bytes bytes = builder::encodeFileHeader(header);
    for (size_t v = 0; v < walk.extracted.size(); ++v) {
      if (!walk.extracted[v]) continue;
      const Bytes& e = sourceEvents_[eventOfVisit[v]];
      bytes.insert(bytes.end(), e.begin(), e.end());
    }
    return bytes;
  }

  Bytes extractionBytes() const {
    const int64_t size = builder::fileSize(extraction_.path());
    if (size < 0) return {};
    return builder::readFileBytes(extraction_.path(), 0, static_cast<size_t>(size));
  }

  Walk walk(long faultAt, IoFault fault) {
    return walkThrough(source_.path(), extraction_.path(), GetParam().buffered, faultAt, fault);
  }

  Sample sample_;
  builder::TempPath source_{"io-faults-source"};
  builder::TempPath extraction_{"io-faults-extraction"};
  std::vector<Bytes> sourceEvents_;
};

// The walk without faults, which every faulty walk is held to, reads the
// blocks as the file holds them: fixed fields, version word and info words.
TEST_P(IoFaults, WalkWithoutFaultsReadsTheBlocksOfTheFile) {
  testsupport::LogLevelScope level(0);
  testsupport::ReaderCleanup cleanup;
  testsupport::CapturedOutput quiet;
  setQuarvelBufferedRead(GetParam().buffered);
  ASSERT_TRUE(openKovoEventFile(source_.c_str()));
  for (const Event& source : sample_.events) {
    ASSERT_TRUE(actEventRead);
    ASSERT_EQ(getKovoEventEventId(), source.event_id);
    ASSERT_EQ(getKovoEventLsCount(), static_cast<int>(source.blocks.size()));
    for (size_t b = 0; b < source.blocks.size(); ++b) {
      const Block& block = source.blocks[b];
      SCOPED_TRACE(testing::Message() << "event " << source.event_id << ", block " << b);
      const EVENTBODY* read = getKovoEventLsDataFromIndex(static_cast<int>(b));
      ASSERT_NE(read, nullptr);
      const Bytes file = builder::encodeBlock(block);
      EXPECT_EQ(std::memcmp(read, file.data(), 28), 0);
      const bool special = block.specialDummy.has_value();
      EXPECT_EQ(read->version, block.hasVersionWord() ? block.version : 0);
      if (special) continue;
      EXPECT_EQ(
          std::vector<uint16_t>(read->info_ADCbuffer, read->info_ADCbuffer + block.info.size()),
          block.info);
    }
    getNextKovoEvent();
  }
  EXPECT_FALSE(actEventRead);
  setQuarvelBufferedRead(false);
}

TEST_P(IoFaults, EveryReadSeekAndPositionQueryFailingOrShortEndsInReportedFailure) {
  testsupport::LogLevelScope level(0);
  const size_t eventCount = sample_.events.size();
  ASSERT_GE(eventCount, 3u);
  // Visits: first, second, first again, then the second to the last.
  std::vector<size_t> eventOfVisit = {0, 1, 0};
  for (size_t i = 1; i < eventCount; ++i) eventOfVisit.push_back(i);

  // The walk without a fault: every event, every extraction.
  const Walk clean = walk(0, IoFault::kFail);
  const std::vector<IoCall> calls = testsupport::IoFaults::calls();
  ASSERT_TRUE(clean.headerRead) << clean.err;
  ASSERT_EQ(clean.visits.size(), eventOfVisit.size()) << clean.err;
  EXPECT_EQ(clean.visits[2], clean.visits[0]);
  ASSERT_EQ(clean.extractedCount(), static_cast<int>(eventOfVisit.size())) << clean.err;
  ASSERT_EQ(extractionBytes(), expectedExtraction(clean, eventOfVisit));
  EXPECT_EQ(clean.failed, std::vector<std::string>{"getNextKovoEvent"});
  // The walk reaches every kind of call more than once.
  for (IoCall kind : {IoCall::kRead, IoCall::kSeek, IoCall::kTell}) {
    EXPECT_GT(std::count(calls.begin(), calls.end(), kind), 2) << testsupport::ioCallName(kind);
  }

  for (long k = 1; k <= static_cast<long>(calls.size()); ++k) {
    const IoCall call = calls[k - 1];
    for (IoFault fault : {IoFault::kFail, IoFault::kShort}) {
      // Only a read can come back short.
      if (fault == IoFault::kShort && call != IoCall::kRead) continue;
      SCOPED_TRACE(testing::Message()
                   << "call " << k << " of " << calls.size() << ", a "
                   << testsupport::ioCallName(call)
                   << (fault == IoFault::kFail ? ", fails" : ", comes back short"));
      const Walk faulty = walk(k, fault);
      ASSERT_EQ(static_cast<long>(testsupport::IoFaults::calls().size()) >= k, true);

      // Every event reported as read is the one the file holds there.
      ASSERT_LE(faulty.visits.size(), clean.visits.size()) << faulty.err;
      for (size_t v = 0; v < faulty.visits.size(); ++v) {
        EXPECT_EQ(faulty.visits[v], clean.visits[v]) << "visit " << v << "\n" << faulty.err;
      }
      // The extraction file holds exactly the events whose extraction
      // succeeded, byte for byte.
      EXPECT_EQ(extractionBytes(), expectedExtraction(faulty, eventOfVisit)) << faulty.err;

      // Each failure result comes with its function's message.
      for (const std::string& function : faulty.failed) {
        if (function == "readKovoFileHeader") {
          EXPECT_GE(linesWith(faulty.err, "quarvel - readFileHeader() - "), 1) << faulty.err;
        } else if (function == "getFirstKovoEvent") {
          EXPECT_TRUE(anyLineWith(faulty.err, {"quarvel - readKovoEvent() - failed reading event",
                                               "quarvel - getFirstKovoEvent() - "}))
              << faulty.err;
        } else if (function == "getNextKovoEvent") {
          EXPECT_EQ(linesWith(faulty.err,
                              "quarvel - getNextKovoEvent() - readEvent() failed - no "
                              "next event read, returning NULL"),
                    1)
              << faulty.err;
        }
      }
      const int failedExtractions =
          static_cast<int>(faulty.extracted.size()) - faulty.extractedCount();
      EXPECT_EQ(linesWith(faulty.err, "extractKovoEventToFile - "), failedExtractions)
          << faulty.err;

      // A fault that changed the outcome is named on standard error.
      const bool sameOutcome = faulty.headerRead && faulty.visits.size() == clean.visits.size() &&
                               faulty.extractedCount() == clean.extractedCount();
      if (sameOutcome) continue;
      std::vector<std::string> cause;
      if (call == IoCall::kRead && fault == IoFault::kFail) {
        // The stream reports an error: that is not the end of the file.
        cause = {"error reading"};
      } else if (call == IoCall::kRead) {
        cause = {"reached end of file", "error reading"};
      } else if (call == IoCall::kTell) {
        cause = {"error in ftellfunc()", "jump back to the start of the event failed"};
      } else {
        cause = {"jump back to the start of the event failed", "seek"};
      }
      EXPECT_TRUE(anyLineWith(faulty.err, cause)) << faulty.err;
      if (call == IoCall::kRead && fault == IoFault::kFail) {
        EXPECT_FALSE(anyLineWith(faulty.err, {"reached end of file"})) << faulty.err;
      }
    }
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(SamplesAndIoModes, IoFaults,
                         testing::Values(Case{0, false}, Case{0, true}, Case{1, false},
                                         Case{1, true}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(samples()[info.param.sample].name) +
                                  (info.param.buffered ? "_buffered" : "_unbuffered");
                         });

// Going back to the first event when the seek there fails: the reader must
// not read on from where it stands and hand out the following event as the
// first one.
TEST(IoFaultsRewind, FailedSeekToTheFirstEventLeavesTheCurrentEvent) {
  testsupport::LogLevelScope level(0);
  testsupport::ReaderCleanup cleanup;
  builder::TempPath path("io-faults-rewind");
  builder::EventFile file;
  for (int id : {21, 22, 23})
    file.add(event(id, {versionedBlock(3, builder::kGerman, 2, 0x1, 4, 12, id)}));
  file.writeTo(path.path());

  for (bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
    setQuarvelBufferedRead(buffered);
    testsupport::CapturedOutput output;
    ASSERT_TRUE(openKovoEventFile(path.c_str()));
    ASSERT_NE(getNextKovoEvent(), nullptr);
    ASSERT_EQ(getKovoEventEventId(), 22);
    // The next call, the seek of the rewind, fails.
    testsupport::IoFaults::install(1, IoFault::kFail);

    EXPECT_EQ(getFirstKovoEvent(), &actEvent);
    EXPECT_FALSE(actEventRead);
    ASSERT_EQ(testsupport::IoFaults::calls(), std::vector<IoCall>{IoCall::kSeek});
    EXPECT_EQ(getKovoEventEventId(), 22);
    // The walk goes on after the current event.
    ASSERT_NE(getNextKovoEvent(), nullptr);
    EXPECT_EQ(getKovoEventEventId(), 23);
    // A second try at the first event seeks again.
    EXPECT_EQ(getFirstKovoEvent(), &actEvent);
    EXPECT_TRUE(actEventRead);
    EXPECT_EQ(getKovoEventEventId(), 21);
    closeKovoEventFile();
    setQuarvelBufferedRead(false);
    output.stop();
    EXPECT_EQ(testsupport::linesWith(testsupport::lines(output.err()), "getFirstKovoEvent"),
              std::vector<std::string>{
                  "quarvel - getFirstKovoEvent() - seek to the first event failed!"});
  }
}

// A program may clear an entry of the table while a file is open: the
// reader then refuses to read instead of calling through the null pointer.
TEST(IoFaultsTable, ClearedEntryIsRefusedNotCalled) {
  testsupport::LogLevelScope level(0);
  builder::TempPath path("io-faults-table");
  builder::EventFile file;
  for (int id : {31, 32})
    file.add(event(id, {versionedBlock(3, builder::kFrench, 1, 0x1, 4, 12, id)}));
  file.writeTo(path.path());
  builder::TempPath extraction("io-faults-table-extraction");

  const std::vector<std::pair<const char*, void (*)()>> entries = {
      {"freadfunc", [] { freadfunc = nullptr; }},
      {"fseekfunc", [] { fseekfunc = nullptr; }},
      {"ftellfunc", [] { ftellfunc = nullptr; }},
      {"feoffunc", [] { feoffunc = nullptr; }},
  };
  for (const auto& [name, clear] : entries) {
    SCOPED_TRACE(name);
    testsupport::ReaderCleanup cleanup;
    testsupport::CapturedOutput output;
    ASSERT_TRUE(openKovoEventFile(path.c_str()));
    ASSERT_TRUE(actEventRead);
    ASSERT_TRUE(initKovoEventExtraction(extraction.c_str()));
    clear();
    EXPECT_FALSE(extractKovoEventToFile());
    EXPECT_EQ(getNextKovoEvent(), nullptr);
    EXPECT_FALSE(readKovoFileHeader());
    closeKovoEventExtraction();
    output.stop();
    const std::vector<std::string> err = testsupport::lines(output.err());
    for (const char* function : {"extractKovoEventToFile", "readKovoEvent", "readFileHeader"}) {
      const std::string line =
          std::string("quarvel - ") + function + "() - no kovo event file open!";
      EXPECT_NE(std::find(err.begin(), err.end(), line), err.end()) << line;
    }
    // Only the header was written.
    EXPECT_EQ(builder::fileSize(extraction.path()), 40);
  }
}

}  // namespace
}  // namespace test_io_faults
