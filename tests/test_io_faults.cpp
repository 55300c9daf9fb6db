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
#include "testing/builder/adc_packing.h"
#include "testing/builder/event_file_builder.h"
#include "testing/builder/large_files.h"
#include "testing/support/capture.h"
#include "testing/support/reader_scope.h"

namespace {

using builder::Block;
using builder::Bytes;
using builder::Event;

enum class Call { kRead, kSeek, kTell };
enum class Fault { kFail, kShort };

const char* callName(Call call) {
  switch (call) {
    case Call::kRead:
      return "read";
    case Call::kSeek:
      return "seek";
    case Call::kTell:
      return "position query";
  }
  return "?";
}

// Stands between the reader and the I/O functions it had selected, counts
// every read, seek and position query, and spoils the one numbered `faultAt`
// (counted from 1; 0 spoils none).
struct Injector {
  static inline size_t (*nextRead)(void*, size_t, size_t, FILE*) = nullptr;
  static inline int (*nextSeek)(FILE*, long, int) = nullptr;
  static inline long (*nextTell)(FILE*) = nullptr;
  static inline int (*nextEof)(FILE*) = nullptr;

  static inline long faultAt = 0;
  static inline Fault fault = Fault::kFail;
  static inline std::vector<Call> calls;
  // A short read leaves the file looking as if it ended there, until the
  // next read or seek.
  static inline bool cutHere = false;

  static void install(long at, Fault kind) {
    nextRead = freadfunc;
    nextSeek = fseekfunc;
    nextTell = ftellfunc;
    nextEof = feoffunc;
    faultAt = at;
    fault = kind;
    calls.clear();
    cutHere = false;
    freadfunc = read;
    fseekfunc = seek;
    ftellfunc = tell;
    feoffunc = eof;
  }

  static bool spoils(Call call) {
    calls.push_back(call);
    return static_cast<long>(calls.size()) == faultAt;
  }

  static size_t read(void* destination, size_t size, size_t count, FILE* file) {
    cutHere = false;
    if (!spoils(Call::kRead)) return nextRead(destination, size, count, file);
    if (fault == Fault::kFail) {
      // Writing to a stream opened for reading sets its error indicator, as
      // a device error would.
      std::fputc(0, file);
      return 0;
    }
    // Half of what was asked for arrives, then the file seems to end.
    const size_t part = size * count / 2;
    if (part > 0) nextRead(destination, part, 1, file);
    cutHere = true;
    return part / size;
  }
  static int seek(FILE* file, long offset, int origin) {
    cutHere = false;
    if (spoils(Call::kSeek)) return -1;
    return nextSeek(file, offset, origin);
  }
  static long tell(FILE* file) {
    if (spoils(Call::kTell)) return -1;
    return nextTell(file);
  }
  static int eof(FILE* file) { return cutHere ? 1 : nextEof(file); }
};

// A block of `hwType` with `infoWords` info words and traces for the
// channels of `mask`, derived from `seed`.
Block tracedBlock(uint8_t lsid, uint8_t hwType, uint8_t hwVersion, uint16_t mask, uint16_t samples,
                  size_t infoWords, unsigned seed) {
  Block block;
  block.event_nr = static_cast<uint16_t>(seed);
  block.lsid = lsid;
  block.hwType = hwType;
  block.hwVersion = hwVersion;
  block.channel_mask = mask;
  block.tracelength = samples;
  block.ADC_resolution = builder::adcResolution(hwType);
  block.gpsSeconds = 1000 + seed;
  block.gpsNanoseconds = 77 * seed;
  block.trigger_flag = static_cast<uint16_t>(1u << (seed % 8));
  block.version = static_cast<uint16_t>(seed + 1);
  for (size_t i = 0; i < infoWords; ++i) block.info.push_back(static_cast<uint16_t>(seed * 31 + i));
  const uint16_t limit = hwType == builder::kFrench ? 0xFFFF : 0x0FFF;
  builder::Traces traces;
  for (int channel = 0; channel < 4; ++channel) {
    if ((mask & (1u << channel)) == 0) continue;
    std::vector<uint16_t> trace;
    for (uint16_t i = 0; i < samples; ++i) {
      trace.push_back(static_cast<uint16_t>((seed * 977 + channel * 131 + i * 37) & limit));
    }
    traces.push_back(trace);
  }
  block.adc = builder::packAdc(hwType, hwVersion, traces);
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
       {event(1,
              {tracedBlock(3, kGerman, 2, 0x5, 8, 12, 1), tracedBlock(4, kDutch, 3, 0x1, 6, 19, 2),
               tracedBlock(5, kFrench, 1, 0x3, 5, 12, 3)}),
        event(2, {builder::specialGermanBlock(7, 0xBEEF), tracedBlock(6, kOspa, 0, 0x0, 0, 4, 4),
                  tracedBlock(8, kGerman, 0, 0x2, 4, 10, 5)}),
        event(3, {}),
        event(4, {tracedBlock(9, kDutch, 2, 0x3, 4, 19, 6),
                  tracedBlock(10, kGerman, 3, 0xF, 4, 12, 7)}),
        event(5, {tracedBlock(11, kFrench, 4, 0x8, 3, 2, 8)})}},
      {"old_blocks_and_special_german_block",
       {event(7, {tracedBlock(12, kDutch, 1, 0x1, 4, 12, 9),
                  tracedBlock(13, builder::kUnknown0, 0, 0x0, 0, 3, 10)}),
        event(8, {tracedBlock(14, kGerman, 1, 0x0, 0, 12, 11)}),
        // Blocks of 16 words that differ from the special German block in
        // one mark each, then the special block itself.
        event(
            9,
            {tracedBlock(22, kGerman, 2, 0x0, 0, 2, 12), tracedBlock(21, kGerman, 1, 0x0, 0, 2, 13),
             tracedBlock(22, kDutch, 1, 0x0, 0, 2, 14), tracedBlock(22, kGerman, 1, 0x0, 0, 3, 15),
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
                 long faultAt, Fault fault) {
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
  Injector::install(faultAt, fault);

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

  Walk walk(long faultAt, Fault fault) {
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
  const Walk clean = walk(0, Fault::kFail);
  const std::vector<Call> calls = Injector::calls;
  ASSERT_TRUE(clean.headerRead) << clean.err;
  ASSERT_EQ(clean.visits.size(), eventOfVisit.size()) << clean.err;
  EXPECT_EQ(clean.visits[2], clean.visits[0]);
  ASSERT_EQ(clean.extractedCount(), static_cast<int>(eventOfVisit.size())) << clean.err;
  ASSERT_EQ(extractionBytes(), expectedExtraction(clean, eventOfVisit));
  EXPECT_EQ(clean.failed, std::vector<std::string>{"getNextKovoEvent"});
  // The walk reaches every kind of call more than once.
  for (Call kind : {Call::kRead, Call::kSeek, Call::kTell}) {
    EXPECT_GT(std::count(calls.begin(), calls.end(), kind), 2) << callName(kind);
  }

  for (long k = 1; k <= static_cast<long>(calls.size()); ++k) {
    const Call call = calls[k - 1];
    for (Fault fault : {Fault::kFail, Fault::kShort}) {
      // Only a read can come back short.
      if (fault == Fault::kShort && call != Call::kRead) continue;
      SCOPED_TRACE(testing::Message()
                   << "call " << k << " of " << calls.size() << ", a " << callName(call)
                   << (fault == Fault::kFail ? ", fails" : ", comes back short"));
      const Walk faulty = walk(k, fault);
      ASSERT_EQ(static_cast<long>(Injector::calls.size()) >= k, true);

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
      if (call == Call::kRead && fault == Fault::kFail) {
        // The stream reports an error: that is not the end of the file.
        cause = {"error reading"};
      } else if (call == Call::kRead) {
        cause = {"reached end of file", "error reading"};
      } else if (call == Call::kTell) {
        cause = {"error in ftellfunc()", "jump back to the start of the event failed"};
      } else {
        cause = {"jump back to the start of the event failed", "seek"};
      }
      EXPECT_TRUE(anyLineWith(faulty.err, cause)) << faulty.err;
      if (call == Call::kRead && fault == Fault::kFail) {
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
    file.add(event(id, {tracedBlock(3, builder::kGerman, 2, 0x1, 4, 12, id)}));
  file.writeTo(path.path());

  for (bool buffered : {false, true}) {
    SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
    setQuarvelBufferedRead(buffered);
    testsupport::CapturedOutput output;
    ASSERT_TRUE(openKovoEventFile(path.c_str()));
    ASSERT_NE(getNextKovoEvent(), nullptr);
    ASSERT_EQ(getKovoEventEventId(), 22);
    // The next call, the seek of the rewind, fails.
    Injector::install(1, Fault::kFail);

    EXPECT_EQ(getFirstKovoEvent(), &actEvent);
    EXPECT_FALSE(actEventRead);
    ASSERT_EQ(Injector::calls, std::vector<Call>{Call::kSeek});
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
    file.add(event(id, {tracedBlock(3, builder::kFrench, 1, 0x1, 4, 12, id)}));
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
