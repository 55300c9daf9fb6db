// Allocation failures: every malloc() the library makes during a session
// (line buffer, station-block buffer, channel traces, extraction buffer,
// KovoEvent block copies) fails in turn. Each failure must give its message
// and its failure result, everything else must go on as without the
// failure, and nothing may leak.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "logging/llog.h"
#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/builder/large_files.h"
#include "testing/builder/traced_block.h"
#include "testing/support/alloc_faults.h"
#include "testing/support/capture.h"
#include "testing/support/reader_scope.h"

// Present when the test runs under LeakSanitizer (alone or with ASan).
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace test_alloc_faults {
namespace {

using builder::Block;
using builder::Event;
using builder::tracedBlock;
using testsupport::CapturedOutput;
using testsupport::hasLine;
using testsupport::LibraryMallocs;

// The library calls of one step of the session, and whether the failing
// malloc was among the calls they made: 0 if not, else its number within
// the step (1 for the step's first malloc).
class Step {
 public:
  Step() : before_(LibraryMallocs::calls()) {}
  long failed() const {
    const long failing = LibraryMallocs::failing();
    if (failing <= before_ || failing > LibraryMallocs::calls()) return 0;
    ++claims;
    return failing - before_;
  }
  static inline int claims = 0;  // steps that saw the failure

 private:
  long before_;
};

std::vector<Event> sampleEvents() {
  Event first;
  first.event_id = 1;
  first.blocks = {tracedBlock(3, builder::kGerman, 2, 0x5, 8, 12, 3),
                  tracedBlock(4, builder::kDutch, 3, 0x2, 6, 19, 4),
                  tracedBlock(5, builder::kFrench, 1, 0x3, 5, 12, 5)};
  Event empty;
  empty.event_id = 2;
  Event second;
  second.event_id = 3;
  second.blocks = {builder::specialGermanBlock(), tracedBlock(6, builder::kDutch, 1, 0x1, 4, 12, 6),
                   tracedBlock(7, builder::kOspa, 0, 0x0, 0, 4, 7)};
  return {first, empty, second};
}

bool hasLineEndingWith(const std::string& text, const std::string& tail) {
  for (const std::string& each : testsupport::lines(text)) {
    if (each.size() >= tail.size() &&
        each.compare(each.size() - tail.size(), tail.size(), tail) == 0) {
      return true;
    }
  }
  return false;
}

class AllocFaults : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LibraryMallocs::findLibrary()) << "libquarvel.so not found among the objects";
    builder::EventFile file;
    for (const Event& e : events_) file.add(e);
    file.writeTo(source_.path());
  }

  // What one session must show on standard output and standard error.
  struct Expected {
    std::vector<std::string> err;
    std::vector<std::string> errEndings;  // lines that begin with the time
    std::vector<std::string> out;
    std::vector<std::string> outEndings;
  };

  // One session with the library: log lines, a walk through the file with
  // the trace of every channel, the copy of each event's blocks into a
  // KovoEvent and copies of that, and the extraction of every event.
  // Checks each step's result on the spot. The library's malloc() numbered
  // `failing` fails (0: none).
  void session(long failing, Expected* expected) {
    Step::claims = 0;
    LibraryMallocs::start(failing);

    {
      Step step;
      initLLogLogBufSize(512);
      if (step.failed() != 0) {
        EXPECT_EQ(llogbuff, nullptr);
        expected->errEndings.push_back(
            " - initLLogBuf - malloc of 512 bytes for logbuffer failed!");
      } else {
        EXPECT_NE(llogbuff, nullptr);
      }
    }
    {
      // A log line that finds no buffer allocates one first.
      std::free(llogbuff);
      llogbuff = nullptr;
      Step step;
      llout("%s %d\n", "line of the session", 7);
      if (step.failed() != 0) {
        EXPECT_EQ(llogbuff, nullptr);
        expected->errEndings.push_back(
            " - initLLogBuf - malloc of 512 bytes for logbuffer failed!");
      } else {
        EXPECT_NE(llogbuff, nullptr);
        expected->outEndings.push_back(" - line of the session 7");
      }
    }

    EXPECT_TRUE(initKovoEventExtraction(extraction_.c_str()));
    std::vector<size_t> extracted;
    {
      Step step;
      EXPECT_TRUE(openKovoEventFile(source_.c_str()));
      if (step.failed() != 0) {
        expectNoEventData(0, expected);
        expected->err.push_back("quarvel - openKovoEventFile() - reading first event failed !");
      } else {
        EXPECT_TRUE(actEventRead);
      }
    }
    if (actEventRead) {
      for (size_t e = 0;; ++e) {
        visitEvent(e, expected);
        {
          Step step;
          const bool ok = extractKovoEventToFile();
          if (step.failed() != 0) {
            EXPECT_FALSE(ok);
            expected->err.push_back(
                "extractKovoEventToFile - couldn't allocate memory to extract event ..");
          } else {
            EXPECT_TRUE(ok);
            extracted.push_back(e);
          }
        }
        Step step;
        kovo::KovoEvent* next = getNextKovoEvent();
        if (step.failed() != 0) {
          EXPECT_EQ(next, nullptr);
          expectNoEventData(e + 1, expected);
          expected->err.push_back(
              "quarvel - getNextKovoEvent() - readEvent() failed - no next event read, returning "
              "NULL");
          break;
        }
        if (next == nullptr) {
          EXPECT_EQ(e + 1, events_.size());
          break;
        }
      }
    }
    closeKovoEventFile();
    closeKovoEventExtraction();
    LibraryMallocs::stop();

    // The extraction file holds the events whose extraction succeeded.
    builder::FileHeader header;
    header.run_id = header.run_mode = header.file_id = -1;
    header.first_event_id = header.first_event_time = -1;
    header.last_event_id = header.last_event_time = -1;
    builder::Bytes wanted = builder::encodeFileHeader(header);
    for (size_t e : extracted) {
      const builder::Bytes bytes = builder::encodeEvent(events_[e]);
      wanted.insert(wanted.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(builder::readFileBytes(extraction_.path(), 0, wanted.size() + 1), wanted);
  }

  // The station-block buffer of event `e` could not be allocated.
  void expectNoEventData(size_t e, Expected* expected) {
    const long size = 2L * events_[e].effectiveLength();
    EXPECT_EQ(LibraryMallocs::failedSize(), static_cast<size_t>(size));
    EXPECT_FALSE(actEventRead);
    EXPECT_FALSE(actEventDataRead);
    EXPECT_EQ(evbody, nullptr);
    EXPECT_EQ(actEventbodyP, nullptr);
    expected->err.push_back("quarvel - readKovoEventData() - malloc failed for " +
                            std::to_string(size) + " bytes of data for kovo event ");
    expected->err.push_back("quarvel - readKovoEvent() - failed reading event data!");
  }

  void visitEvent(size_t e, Expected* expected) {
    const int count = getKovoEventLsCount();
    ASSERT_EQ(count, static_cast<int>(events_[e].blocks.size()));
    int b = 0;
    for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
         block = getKovoEventNextLsData(), ++b) {
      for (int channel = 1; channel <= 4; ++channel) {
        if (getKovoEvbChannelXPresent(channel)) traceOf(e, b, channel, expected);
      }
    }
    EXPECT_EQ(b, count);
    if (count > 0) copyBlocks(count, expected);
  }

  void traceOf(size_t e, int b, int channel, Expected* expected) {
    const int samples = getKovoEvbTracelength();
    Step step;
    UINT16* trace = getKovoEvbChannelXData(channel);
    if (const long which = step.failed()) {
      EXPECT_EQ(trace, nullptr);
      // While no trace line is shown the trace is the one allocation.
      EXPECT_EQ(which, 1);
      EXPECT_EQ(LibraryMallocs::failedSize(), 2u * samples);
      expected->err.push_back("getKovoEvbChannelXData() - malloc failed for " +
                              std::to_string(samples) + " UINT16");
      return;
    }
    ASSERT_NE(trace, nullptr);
    const std::vector<uint16_t> got(trace, trace + samples);
    const std::string key =
        std::to_string(e) + "/" + std::to_string(b) + "/" + std::to_string(channel);
    // The first session, without a failure, sets what every later one must give.
    const auto known = traces_.emplace(key, got);
    EXPECT_EQ(got, known.first->second) << key;
    if (!getKovoEvbHardwareIsFrench()) std::free(trace);
  }

  // Copies the event's blocks into a KovoEvent, then that object into a new
  // one and over an existing one.
  void copyBlocks(int count, Expected* expected) {
    kovo::KovoEvent assembled(count);
    kovo::kovo_event& record = *assembled.getEvent();
    for (int b = 0; b < count; ++b) {
      EVENTBODY* block = getKovoEventLsDataFromIndex(b);
      ASSERT_NE(block, nullptr);
      const int before = record.length;
      Step step;
      assembled.writeLSData(b, block);
      if (step.failed() != 0) {
        EXPECT_EQ(record.lsdataptr[b], nullptr);
        EXPECT_EQ(record.length, before);
        expected->out.push_back("KovoEvent::writeLSData(): malloc failed for lsdataptr[" +
                                std::to_string(b) + "] memory!");
      } else {
        ASSERT_NE(record.lsdataptr[b], nullptr);
        EXPECT_EQ(std::memcmp(record.lsdataptr[b], block, 2u * block->length), 0);
        EXPECT_EQ(record.length, before + 2 * block->length);
      }
    }
    {
      Step step;
      kovo::KovoEvent copy(assembled);
      expectCopied(assembled, &copy, step.failed(), expected);
    }
    kovo::KovoEvent target(1);
    Step step;
    target = assembled;
    expectCopied(assembled, &target, step.failed(), expected);
  }

  // `failed` is the number of the copy that could not be allocated, 0 for none.
  static void expectCopied(kovo::KovoEvent& source, kovo::KovoEvent* copy, long failed,
                           Expected* expected) {
    const kovo::kovo_event& from = *source.getEvent();
    const kovo::kovo_event& to = *copy->getEvent();
    long made = 0;
    for (int b = 0; b < from.ls_count; ++b) {
      if (from.lsdataptr[b] == nullptr) {
        EXPECT_EQ(to.lsdataptr[b], nullptr);
        continue;
      }
      if (++made == failed) {
        EXPECT_EQ(to.lsdataptr[b], nullptr);
        expected->out.push_back(
            "KovoEvent::KovoEvent(const KovoEvent&): malloc failed for lsdataptr[" +
            std::to_string(b) + "] memory!");
        continue;
      }
      ASSERT_NE(to.lsdataptr[b], nullptr);
      EXPECT_NE(to.lsdataptr[b], from.lsdataptr[b]);
      EXPECT_EQ(std::memcmp(to.lsdataptr[b], from.lsdataptr[b], 2u * from.lsdataptr[b]->length), 0);
    }
    EXPECT_EQ(to.length, from.length);
  }

  std::vector<Event> events_ = sampleEvents();
  builder::TempPath source_{"alloc-faults-source"};
  builder::TempPath extraction_{"alloc-faults-extraction"};
  std::map<std::string, std::vector<uint16_t>> traces_;
};

TEST_F(AllocFaults, EveryMallocOfTheLibraryFailingGivesItsMessageAndFailureResult) {
  testsupport::LogLevelScope level(0);
  testsupport::ReaderCleanup cleanup;

  Expected clean;
  {
    CapturedOutput output;
    session(0, &clean);
    output.stop();
    if (HasFailure()) std::cout << output.out() << output.err();
  }
  const long total = LibraryMallocs::calls();
  EXPECT_EQ(Step::claims, 0);
  // The line buffer twice, three station-block buffers, the array of each of
  // the four German and Dutch traces (no array of all samples while no trace
  // line is shown), three extraction buffers and three copies of each of the
  // six blocks in the two events that have blocks.
  ASSERT_EQ(total, 2 + 3 + 4 + 3 + 3 * 6);

  for (long k = 1; k <= total; ++k) {
    SCOPED_TRACE(testing::Message() << "malloc " << k << " of " << total << " fails");
    Expected expected;
    CapturedOutput output;
    session(k, &expected);
    output.stop();
    // Failures inside the session were reported into the captured output.
    if (HasFailure()) std::cout << output.out() << output.err();
    // Exactly one step met the failure.
    EXPECT_EQ(Step::claims, 1);
    for (const std::string& line : expected.err) EXPECT_TRUE(hasLine(output.err(), line)) << line;
    for (const std::string& tail : expected.errEndings) {
      EXPECT_TRUE(hasLineEndingWith(output.err(), tail)) << tail << "\n" << output.err();
    }
    for (const std::string& line : expected.out) EXPECT_TRUE(hasLine(output.out(), line)) << line;
    for (const std::string& tail : expected.outEndings) {
      EXPECT_TRUE(hasLineEndingWith(output.out(), tail)) << tail;
    }
    if (HasFatalFailure()) return;
  }
  if (__lsan_do_recoverable_leak_check != nullptr) {
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks, see the report above";
  }
}

// The line buffer follows a size written to the exported global directly:
// the next line is formatted into a buffer of that size, not into the old
// one, and a line that does not fit the new size is refused.
TEST_F(AllocFaults, SizeWrittenToTheGlobalReallocatesTheLineBuffer) {
  testsupport::LogLevelScope level(0);
  const std::string text(2000, 'x');
  for (const int size : {4096, 10, 0}) {
    SCOPED_TRACE(size);
    {
      CapturedOutput quiet;
      initLLogLogBufSize(size == 4096 ? 256 : 1024);
    }
    llogbufsize = size;
    CapturedOutput output;
    LibraryMallocs::start(0);
    llout("%s\n", text.c_str());
    LibraryMallocs::stop();
    output.stop();
    EXPECT_EQ(LibraryMallocs::calls(), 1);
    EXPECT_TRUE(
        hasLine(output.out(), "Initialized logbuffer of size " + std::to_string(size) + " bytes"));
    if (size == 4096) {
      EXPECT_TRUE(hasLineEndingWith(output.out(), "] - " + text));
      EXPECT_EQ(output.err(), "");
    } else {
      EXPECT_EQ(output.out().find(text), std::string::npos);
      EXPECT_TRUE(hasLineEndingWith(
          output.err(),
          " - llout - length of string exceeds log buffer, memory overwritten!!!. "
          "Please make sure not to exceed set length of " +
              std::to_string(size) + " or init with higher values!"));
    }
  }
  CapturedOutput quiet;
  initLLogLogBufSize(1024);
}

// An event whose blocks could not be read has no bytes the reader took for
// it: extracting it is refused before anything is allocated, whatever its
// length field says (up to 2 GiB).
TEST_F(AllocFaults, RefusedExtractionAllocatesNothing) {
  testsupport::LogLevelScope level(1);
  testsupport::ReaderCleanup cleanup;
  for (const int32_t length : {int32_t{6140}, int32_t{0x7FFFFF00}}) {
    SCOPED_TRACE(length);
    builder::Event damaged;
    damaged.event_id = 9;
    damaged.length = length;
    damaged.blocks = {tracedBlock(3, builder::kGerman, 2, 0x5, 8, 12, 3)};
    builder::EventFile file;
    file.add(damaged);
    // The file ends inside the block's ADC data.
    file.writeTo(source_.path(), 40 + 44 + 40);
    {
      CapturedOutput quiet;
      ASSERT_TRUE(openKovoEventFile(source_.c_str()));
      ASSERT_FALSE(actEventRead);
      ASSERT_TRUE(initKovoEventExtraction(extraction_.c_str()));
    }
    ASSERT_TRUE(actEventHeaderRead);
    CapturedOutput output;
    LibraryMallocs::start(0);
    const bool extracted = extractKovoEventToFile();
    LibraryMallocs::stop();
    output.stop();
    EXPECT_FALSE(extracted);
    EXPECT_EQ(LibraryMallocs::calls(), 0);
    EXPECT_EQ(testsupport::lines(output.out()),
              std::vector<std::string>{"extractKovoEventToFile - extracting event of length " +
                                       std::to_string(length) + " bytes ..."});
    EXPECT_EQ(testsupport::lines(output.err()),
              std::vector<std::string>{"extractKovoEventToFile - actEventBeginPos = 0, "
                                       "fseekfunc() aborted, cannot extract event"});
    CapturedOutput quiet;
    closeKovoEventExtraction();
    closeKovoEventFile();
  }
}

}  // namespace
}  // namespace test_alloc_faults
