// The in-memory event: constructors, station-block ownership, its log lines
// and dumps, and the memory dumps.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "event/KovoEvent.h"
#include "logging/llog.h"
#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"
#include "testing/support/opened_file.h"
#include "testing/support/reader_scope.h"
#include "testing/support/syslog_capture.h"

namespace test_kovo_event {
namespace {

// SetUp and TearDown walk this array by index, so slot i of the saved buffers, flags and fills
// belongs to the stream at position i here. A stream added here also needs a larger bound in both
// loops and in the three saved arrays.
std::ostream* const kStreams[] = {&llout0, &llout1, &llout2, &llout3};

// Exposes the base's time stamp, which has no getter.
class ProbeEvent : public kovo::KovoEvent {
 public:
  using kovo::KovoEvent::KovoEvent;
  // Returns the base's copy of the time, which is separate from the record's seconds and
  // nanoseconds. Tests compare the two because the record holds 32-bit seconds and the base 64-bit
  // ones.
  TimeStamp stamp() const { return timeStamp; }
};

// Constructs a T in storage filled with 0xAB, so that nothing the constructor
// leaves unset can pass for zero.
template <typename T>
class OverGarbage {
 public:
  // The arguments are taken by value and handed on as plain lvalues, which is enough for the
  // counts and TimeStamps used here. A move-only argument would not compile.
  template <typename... Args>
  explicit OverGarbage(Args... args) {
    // The fill has to come before the placement new, or it would overwrite the finished object. An
    // int32_t left at the pattern reads 0xABABABAB, that is -1414812757, which matches neither the
    // 0 nor the -1 that the tests expect of header fields.
    std::memset(storage_, 0xAB, sizeof(storage_));
    object_ = new (storage_) T(args...);
  }
  // Ends the object's life with the wrapper's scope. Tests that check the destructor's log lines
  // therefore put the wrapper in an inner block and read the capture after it.
  ~OverGarbage() { destroy(); }
  // object_ points into this wrapper's own storage_. A member-wise copy would point into the other
  // wrapper and run the same destructor twice.
  OverGarbage(const OverGarbage&) = delete;
  OverGarbage& operator=(const OverGarbage&) = delete;
  T* operator->() { return object_; }
  T& operator*() { return *object_; }
  // Calls the destructor directly, since the memory is a member and must not go through delete.
  // Setting object_ to null makes a second call do nothing, so a test may destroy early and still
  // let the wrapper go out of scope.
  void destroy() {
    if (object_ != nullptr) object_->~T();
    object_ = nullptr;
  }

 private:
  // A plain byte array has alignment 1; without alignas the placement new could build a T at a
  // misaligned address.
  alignas(T) unsigned char storage_[sizeof(T)];
  // Null once destroy() has run, so the access operators must not be used after that.
  T* object_ = nullptr;
};

// The header fields in record order.
struct Header {
  // Tests fill this by position, so the order is part of the contract: in {44, -1, -1, 0, ...} the
  // 0 is run_ev_id. All the members have the same type, so swapping two of them would still
  // compile and shift the expectations silently.
  int32_t length, run_id, event_id, run_ev_id, first_ls_id, seconds, nanoseconds, event_type, info0,
      info1, ls_count;
};

// Uses EXPECT rather than ASSERT, so one run reports each field that differs. The station table is
// not covered here; tests pair this with nonNullEntries.
void expectHeader(const kovo::kovo_event& e, const Header& h) {
  EXPECT_EQ(e.length, h.length);
  EXPECT_EQ(e.run_id, h.run_id);
  EXPECT_EQ(e.event_id, h.event_id);
  EXPECT_EQ(e.run_ev_id, h.run_ev_id);
  EXPECT_EQ(e.first_ls_id, h.first_ls_id);
  EXPECT_EQ(e.seconds, h.seconds);
  EXPECT_EQ(e.nanoseconds, h.nanoseconds);
  EXPECT_EQ(e.event_type, h.event_type);
  EXPECT_EQ(e.additional_info[0], h.info0);
  EXPECT_EQ(e.additional_info[1], h.info1);
  EXPECT_EQ(e.ls_count, h.ls_count);
}

// Counts over the whole table and ignores ls_count, so a block stored at or above the count is
// found as well.
int nonNullEntries(const kovo::kovo_event& e) {
  int count = 0;
  for (EVENTBODY* entry : e.lsdataptr) count += entry != nullptr ? 1 : 0;
  return count;
}

// A German station block of `length` words in the file, without the version
// word there: fixed fields with known values, the channel mask in word 11,
// then the words 100 + i. In memory it takes one word more than its length,
// and at least the 15 fixed words.
std::vector<UINT16> makeBlock(UINT16 length, UINT16 channelMask) {
  // Length 20 gives 21 words, while length 3 gives max(15, 4) = 15. The vector is thus as large as
  // the block in memory, not as large as its length word says.
  std::vector<UINT16> words(std::max(15, length + 1));
  // Word 0 is the length that writeLSData reads, and word 1 is the 7 that a later test reads back
  // as event_nr. The other values are mostly distinct, so a shifted copy shows up in the dumps.
  const UINT16 head[12] = {length, 7, 0x0301, 12, 0x1234, 0x0001, 0x5678, 0, 1, 2, 3, channelMask};
  for (size_t i = 0; i < words.size(); ++i) {
    // Word 12 becomes 112, and the last word of a block of length 20 becomes 120.
    words[i] = i < 12 ? head[i] : static_cast<UINT16>(100 + i);
  }
  return words;
}

// Gives a view, not a copy: the pointer refers to the vector's buffer, so it is valid only while
// the vector lives and is not reallocated. The event must not take ownership of it, because the
// vector frees that memory itself.
EVENTBODY* asBlock(std::vector<UINT16>* words) {
  return reinterpret_cast<EVENTBODY*>(words->data());
}

// The dump of 16-bit words as the event class logs it, written out from the
// text's definition.
std::string expectedUint16Dump(const std::vector<UINT16>& words) {
  // The size in the heading counts 16-bit words, not bytes.
  std::string text =
      "Dumping memory of size " + std::to_string(words.size()) + " times sizeof(UINT16) = 2\n";
  // The fixed text and the padded numbers take 51 characters and the index at most 20 digits more,
  // so a line fits with its terminator.
  char line[96];
  for (size_t i = 0; i < words.size(); ++i) {
    // Hex is padded to 8 digits and decimal to 10, while the index has no padding: the value 15 at
    // index 0 gives "UINT16 no 0 = hex : 0x0000000f ( dec : 0000000015 )". The casts give snprintf
    // the unsigned int that %x and %u require.
    std::snprintf(line, sizeof(line), "UINT16 no %zu = hex : 0x%08x ( dec : %010u )\n", i,
                  static_cast<unsigned>(words[i]), static_cast<unsigned>(words[i]));
    text += line;
  }
  // A dump ends with an empty line after its last word.
  return text + "\n";
}

// Saves the connections, level and format of the log streams and restores
// them quietly.
class KovoEventTest : public ::testing::Test {
 protected:
  // Everything is saved before level(3) runs, so TearDown brings back the state from before the
  // test and not the fixture's own. Level 3 is the starting point of each test; those that depend
  // on another level set it themselves.
  void SetUp() override {
    savedLevel_ = lloglevel;
    for (int i = 0; i < 4; ++i) {
      savedBuffers_[i] = kStreams[i]->rdbuf();
      savedFlags_[i] = kStreams[i]->flags();
      savedFill_[i] = kStreams[i]->fill();
    }
    level(3);
  }

  // Writes the level and the buffers back directly, because going through initLLogLevel would
  // print its confirmation line. The flags matter because some tests put std::hex on a stream, and
  // that would otherwise carry over into the next test.
  void TearDown() override {
    lloglevel = savedLevel_;
    for (int i = 0; i < 4; ++i) {
      kStreams[i]->rdbuf(savedBuffers_[i]);
      kStreams[i]->flags(savedFlags_[i]);
      kStreams[i]->fill(savedFill_[i]);
    }
  }

  // Sets the log level without its confirmation line.
  static void level(int n) {
    // Lives until the function returns, so it takes in whatever initLLogLevel prints. Call level()
    // before opening a test's own capture, to keep the two from nesting.
    testsupport::CapturedOutput quiet;
    initLLogLevel(n);
  }

 private:
  // The initial values here and below only hold until SetUp replaces them.
  int savedLevel_ = 1;
  std::streambuf* savedBuffers_[4] = {};
  std::ios_base::fmtflags savedFlags_[4] = {};
  char savedFill_[4] = {};
};

// The expected length of 44 equals the eleven 4-byte header fields. It does not depend on the
// station count: the tests see 44 for 1, 2, 3 and 20 stations, and only writing blocks makes it
// grow.
TEST_F(KovoEventTest, StationCountConstructorPreparesAnEmptyEvent) {
  struct Case {
    int level;
    std::string out;
  };
  // The same event is silent at level 1 and logs its construction and destruction at level 2,
  // which places these lines at level 2.
  const Case cases[] = {
      {1, ""},
      {2,
       "KovoEvent(ls_count) : created event with 3 ls_data and length 44\n"
       "~KovoEvent() - freeing data of 3 stations...\n"
       "~KovoEvent() - freeing done.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    level(c.level);
    // Opened before the event and read after the inner block closes, so it holds the lines of both
    // the constructor and the destructor.
    testsupport::CapturedOutput capture;
    {
      OverGarbage<ProbeEvent> event(3);
      // Without a time the header fields are -1, apart from the length, the count and run_ev_id,
      // which starts at 0.
      expectHeader(*event->getEvent(), {44, -1, -1, 0, -1, -1, -1, -1, -1, -1, 3});
      EXPECT_EQ(nonNullEntries(*event->getEvent()), 0);
      EXPECT_EQ(event->stamp().sec, 0);
      EXPECT_EQ(event->stamp().nsec, 0);
      // The getters return the record's -1, although the base's time stamp is 0 at this point. The
      // two are set independently.
      EXPECT_EQ(event->getEventGPSSeconds(), -1);
      EXPECT_EQ(event->getEventSubSeconds(), -1);
    }
    EXPECT_EQ(capture.out(), c.out);
    EXPECT_EQ(capture.err(), "");
  }
}

// Runs at the fixture's level 3, where the other constructors do print their lines, so the empty
// output is not the result of a low log level.
TEST_F(KovoEventTest, TimeStampConstructorLogsNothing) {
  testsupport::CapturedOutput capture;
  {
    OverGarbage<ProbeEvent> event(TimeStamp{100, 250});
    // Unlike the constructors that take a count, this one leaves both length and ls_count at -1.
    expectHeader(*event->getEvent(), {-1, -1, -1, 0, -1, 100, 250, -1, -1, -1, -1});
    EXPECT_EQ(nonNullEntries(*event->getEvent()), 0);
    EXPECT_EQ(event->stamp().sec, 100);
    EXPECT_EQ(event->stamp().nsec, 250);
  }
  // ls_count -1: the destructor neither logs nor releases.
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(), "");
}

TEST_F(KovoEventTest, CountAndTimeStampConstructor) {
  testsupport::CapturedOutput capture;
  {
    OverGarbage<ProbeEvent> event(2, TimeStamp{100, 250});
    // Combines the two other constructors: length 44 and the count as from a station count,
    // seconds and nanoseconds as from a time stamp.
    expectHeader(*event->getEvent(), {44, -1, -1, 0, -1, 100, 250, -1, -1, -1, 2});
    EXPECT_EQ(nonNullEntries(*event->getEvent()), 0);
    EXPECT_EQ(event->stamp().sec, 100);
    EXPECT_EQ(event->stamp().nsec, 250);
  }
  EXPECT_EQ(capture.out(),
            "KovoEvent(ls_count, time_stamp) : created event with timestamp 100 : 250, 2 ls_data "
            "and length 44\n"
            "~KovoEvent() - freeing data of 2 stations...\n"
            "~KovoEvent() - freeing done.\n");
}

TEST_F(KovoEventTest, OnlyTheLow32BitsOfTheSecondsReachTheRecord) {
  struct Case {
    int64_t sec;
    int32_t seconds;
  };
  // The record's seconds are an int32_t: 2^32 + 5 keeps only the 5, 0xFFFFFFFF has all 32 bits set
  // and reads as -1, and 2^31 sets just the sign bit and reads as INT32_MIN.
  const Case cases[] = {
      {(int64_t{1} << 32) + 5, 5},
      {0xFFFFFFFFll, -1},
      {int64_t{1} << 31, INT32_MIN},
      {-1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sec);
    // Declared before the two events and therefore destroyed after them, so it also takes in their
    // destructor lines.
    testsupport::CapturedOutput quiet;
    ProbeEvent withStamp(TimeStamp{c.sec, 9});
    ProbeEvent withCount(0, TimeStamp{c.sec, 9});
    EXPECT_EQ(withStamp.getEvent()->seconds, c.seconds);
    EXPECT_EQ(withCount.getEvent()->seconds, c.seconds);
    // The getter reads the truncated field in the record, not the base's full time.
    EXPECT_EQ(withStamp.getEventGPSSeconds(), c.seconds);
    // The base keeps the whole 64-bit value.
    EXPECT_EQ(withStamp.stamp().sec, c.sec);
  }
}

TEST_F(KovoEventTest, HexLeftOnTheStreamShowsExceptInTheDecimalCount) {
  testsupport::CapturedOutput capture;
  // The constructors print in whatever base the stream has: 20 appears as 14, 44 as 2c, 100 as 64
  // and 250 as fa.
  llout2 << std::hex;
  {
    kovo::KovoEvent event(20);
    // Destroyed before event, since locals go in reverse order. That is why the line for 2
    // stations comes before the one for 20 in the expected text.
    kovo::KovoEvent stamped(2, TimeStamp{100, 250});
  }
  // Would print ff if the hex setting had survived the destructors.
  llout2 << 255 << std::endl;
  // The destructor switches the stream to decimal for the count, and it stays
  // decimal.
  EXPECT_EQ(capture.out(),
            "KovoEvent(ls_count) : created event with 14 ls_data and length 2c\n"
            "KovoEvent(ls_count, time_stamp) : created event with timestamp 64 : fa, 2 ls_data and "
            "length 2c\n"
            "~KovoEvent() - freeing data of 2 stations...\n"
            "~KovoEvent() - freeing done.\n"
            "~KovoEvent() - freeing data of 20 stations...\n"
            "~KovoEvent() - freeing done.\n"
            "255\n");
}

// Differs from the constructors with arguments: the length is 0 rather than 44 or -1, and the
// count is 0 rather than -1.
TEST_F(KovoEventTest, DefaultConstructorZeroesTheRecord) {
  testsupport::CapturedOutput capture;
  {
    OverGarbage<ProbeEvent> placed;
    expectHeader(*placed->getEvent(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(nonNullEntries(*placed->getEvent()), 0);
    EXPECT_EQ(placed->stamp().sec, 0);
    EXPECT_EQ(placed->stamp().nsec, 0);

    std::unique_ptr<kovo::KovoEvent> onHeap(new kovo::KovoEvent());
    expectHeader(*onHeap->getEvent(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(nonNullEntries(*onHeap->getEvent()), 0);

    kovo::KovoEvent onStack;
    expectHeader(*onStack.getEvent(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(nonNullEntries(*onStack.getEvent()), 0);
  }
  // Read after all three events are gone, at level 3: neither this constructor nor the destructor
  // of an event with count 0 prints a line.
  EXPECT_EQ(capture.out(), "");
}

TEST_F(KovoEventTest, InitEventResetsWithoutReleasing) {
  kovo::KovoEvent event;
  kovo::kovo_event* e = event.getEvent();
  *e = kovo::kovo_event{};
  e->length = 100;
  e->run_id = 2;
  e->event_id = 3;
  // Any value other than 0 and -1 serves here; it has to come out of initEvent unchanged.
  e->run_ev_id = 77;
  e->seconds = 5;
  e->ls_count = 0;
  // Allocated with malloc because table entries are released with free, as the tests that free a
  // block themselves also do.
  void* block = std::malloc(8);
  e->lsdataptr[5] = static_cast<EVENTBODY*>(block);
  // Sets the table entries to null without freeing them. On an event that owns blocks, this loses
  // the last pointers to them unless the caller has kept or freed them first.
  event.initEvent();
  // run_ev_id is not one of the fields reset.
  expectHeader(*e, {-1, -1, -1, 77, -1, -1, -1, -1, -1, -1, -1});
  EXPECT_EQ(nonNullEntries(*e), 0);
  // Still the caller's to release: a second release would be reported.
  std::free(block);
}

TEST_F(KovoEventTest, TimeGettersReturnTheStoredFields) {
  kovo::KovoEvent event;
  // The getters pass negative values on as they are, including the -1 that an event without a time
  // carries.
  for (int32_t value : {-1, 0, 123456789, INT32_MIN}) {
    SCOPED_TRACE(value);
    event.getEvent()->seconds = value;
    event.getEvent()->nanoseconds = value;
    EXPECT_EQ(event.getEventGPSSeconds(), value);
    EXPECT_EQ(event.getEventSubSeconds(), value);
  }
}

// The dump of the first five 32-bit words of makeBlock(20, ...).
const char kFirstFiveInts[] =
    "Dumping memory of size 5 times sizeof(int) = 4\n"
    "hex : 0x00070014 ( dec : 0000458772 )\n"
    "hex : 0x000c0301 ( dec : 0000787201 )\n"
    "hex : 0x00011234 ( dec : 0000070196 )\n"
    "hex : 0x00005678 ( dec : 0000022136 )\n"
    "hex : 0x00020001 ( dec : 0000131073 )\n"
    "\n";

TEST_F(KovoEventTest, WriteLSDataCopiesABlockWithAdcData) {
  // A mask other than 0 marks the block as one with ADC data, which selects the short dump of five
  // 32-bit words. Each takes two 16-bit words with the first in the low half, as on a
  // little-endian machine: 20 and 7 give 0x00070014, decimal 458772.
  std::vector<UINT16> words = makeBlock(20, 0x3);
  testsupport::CapturedOutput capture;
  kovo::KovoEvent event(1);
  event.writeLSData(0, asBlock(&words));
  kovo::kovo_event* e = event.getEvent();
  ASSERT_NE(e->lsdataptr[0], nullptr);
  EXPECT_NE(static_cast<void*>(e->lsdataptr[0]), static_cast<void*>(words.data()));
  // 40 bytes are the block's 20 length words of 2 bytes each. The 21st word that the block takes
  // in memory is not compared here.
  EXPECT_EQ(std::memcmp(e->lsdataptr[0], words.data(), 40), 0);
  // 44 for the header plus 40 for the block.
  EXPECT_EQ(e->length, 84);
  // writeLSData does not touch the count. The caller has to give the right number of stations when
  // constructing the event, because the destructor and the copies go by it.
  EXPECT_EQ(e->ls_count, 1);
  EXPECT_EQ(nonNullEntries(*e), 1);
  // The copy is the object's own.
  words[5] = 0xFFFF;
  // Still the value from makeBlock, although the source word was just overwritten.
  EXPECT_EQ(reinterpret_cast<UINT16*>(e->lsdataptr[0])[5], 0x0001);
  capture.stop();
  // The block is dumped twice, first from the caller's memory and then from the event's copy;
  // equal dumps show that the copy arrived whole. No destructor lines are expected, because the
  // event is still alive.
  EXPECT_EQ(capture.out(),
            std::string("KovoEvent(ls_count) : created event with 1 ls_data and length 44\n"
                        "KovoEvent::writeLSData(): got data of length (bytes) 40 for "
                        "position/index 0\n"
                        "KovoEvent::writeLSData(): the first 5 ints to write to event :\n") +
                kFirstFiveInts +
                "\n"
                "KovoEvent::writeLSData(): the first 5 ints written to event :\n" +
                kFirstFiveInts +
                "\n"
                "KovoEvent::writeLSData(): event length = 44 (bytes) is now increased by 40 "
                "(bytes)\n"
                "KovoEvent::writeLSData(): set event length to 84\n");
  EXPECT_EQ(capture.err(), "");
}

TEST_F(KovoEventTest, WriteLSDataProgressLinesAtLevelOne) {
  level(1);
  std::vector<UINT16> words = makeBlock(20, 0x3);
  kovo::KovoEvent event(1);
  // If the lines followed the stream's base, 44, 40 and 84 would appear as 2c, 28 and 54.
  llout1 << std::hex;
  testsupport::CapturedOutput capture;
  event.writeLSData(0, asBlock(&words));
  // The length is printed in decimal, and the stream stays decimal.
  EXPECT_EQ(capture.out(),
            "KovoEvent::writeLSData(): event length = 44 (bytes) is now increased by 40 (bytes)\n"
            "KovoEvent::writeLSData(): set event length to 84\n");
}

TEST_F(KovoEventTest, WriteLSDataDumpsABlockWithoutAdcWholeTwice) {
  // A block too short to hold the channel mask counts as one without ADC
  // data; its dumps show its length words, and none of its words beyond its
  // in-memory size is read.
  for (UINT16 length : {UINT16{20}, UINT16{3}}) {
    SCOPED_TRACE(length);
    // For length 3, word 11 lies beyond the block's length, so the mask counts as absent. The
    // vector still has 15 words, the least that a block takes in memory.
    std::vector<UINT16> words = makeBlock(length, 0);
    // Asks the vector to drop spare capacity, so that a read past the last word leaves the
    // allocation instead of landing in unused room.
    words.shrink_to_fit();
    testsupport::CapturedOutput capture;
    kovo::KovoEvent event(1);
    event.writeLSData(0, asBlock(&words));
    // 40 bytes for length 20 and 6 for length 3, which makes the event length 84 and 50.
    const int bytes = 2 * length;
    EXPECT_EQ(event.getEvent()->length, 44 + bytes);
    ASSERT_NE(event.getEvent()->lsdataptr[0], nullptr);
    EXPECT_EQ(std::memcmp(event.getEvent()->lsdataptr[0], words.data(), bytes), 0);
    capture.stop();
    // Cut to the length word: for length 3 the dump lists three words, although the block holds
    // 15.
    const std::string dump =
        expectedUint16Dump(std::vector<UINT16>(words.begin(), words.begin() + length));
    EXPECT_EQ(capture.out(),
              "KovoEvent(ls_count) : created event with 1 ls_data and length 44\n"
              "KovoEvent::writeLSData(): got data of length (bytes) " +
                  std::to_string(bytes) +
                  " for position/index 0\n"
                  "KovoEvent::writeLSData(): empty ADC => dumping complete LS eventbody :\n" +
                  dump +
                  "\n"
                  "KovoEvent::writeLSData(): empty ADC => dumping complete LS eventbody  written "
                  "to event :\n" +
                  dump +
                  "\n"
                  "KovoEvent::writeLSData(): event length = 44 (bytes) is now increased by " +
                  std::to_string(bytes) +
                  " (bytes)\n"
                  "KovoEvent::writeLSData(): set event length to " +
                  std::to_string(44 + bytes) + "\n");
  }
}

// The level is 0, so these refusals are printed even when the progress lines are not.
TEST_F(KovoEventTest, WriteLSDataRefusesWhatItCannotStore) {
  level(0);
  std::vector<UINT16> good = makeBlock(20, 0x3);
  std::vector<UINT16> empty = makeBlock(20, 0x3);
  // Only the length word is cleared. The pointer and the rest of the block stay usable, so the
  // refusal comes from the length alone.
  empty[0] = 0;
  struct Case {
    const char* name;
    int index;
    EVENTBODY* block;
    std::string line;
  };
  // The two index cases lie just outside the table on either side. The highest accepted position,
  // 199, has its own test below.
  const Case cases[] = {
      {"null block", 0, nullptr, "KovoEvent::writeLSData() - got EVENTBODY == NULL!"},
      {"length 0", 0, asBlock(&empty), "KovoEvent::writeLSData() - got data length == 0!"},
      {"index 200", 200, asBlock(&good),
       "KovoEvent::writeLSData() - index 200 out of range 0 <= index < 200!"},
      {"index -1", -1, asBlock(&good),
       "KovoEvent::writeLSData() - index -1 out of range 0 <= index < 200!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kovo::KovoEvent event(1);
    testsupport::CapturedOutput capture;
    event.writeLSData(c.index, c.block);
    EXPECT_EQ(capture.out(), c.line + "\n");
    // A refused write leaves the event as it was: same length, same count and no table entry.
    EXPECT_EQ(event.getEvent()->length, 44);
    EXPECT_EQ(event.getEvent()->ls_count, 1);
    EXPECT_EQ(nonNullEntries(*event.getEvent()), 0);
  }
}

TEST_F(KovoEventTest, WriteLSDataAcceptsTheLastPosition) {
  level(0);
  std::vector<UINT16> words = makeBlock(20, 0x3);
  kovo::KovoEvent event(200);
  testsupport::CapturedOutput capture;
  // The position is checked against the size of the table, not against ls_count. Other tests rely
  // on this to store blocks above the count.
  event.writeLSData(199, asBlock(&words));
  EXPECT_EQ(capture.out(), "");
  ASSERT_NE(event.getEvent()->lsdataptr[199], nullptr);
  EXPECT_EQ(std::memcmp(event.getEvent()->lsdataptr[199], words.data(), 40), 0);
  EXPECT_EQ(event.getEvent()->length, 84);
}

TEST_F(KovoEventTest, WriteLSDataReplacesTheBlockAtAPosition) {
  level(0);
  std::vector<UINT16> first = makeBlock(20, 0x3);
  std::vector<UINT16> second = makeBlock(16, 0x1);
  kovo::KovoEvent event(1);
  event.writeLSData(0, asBlock(&first));
  event.writeLSData(0, asBlock(&second));
  // The first copy is released (a leak would be reported by the sanitizer
  // build); the length grows by every block written.
  ASSERT_NE(event.getEvent()->lsdataptr[0], nullptr);
  EXPECT_EQ(std::memcmp(event.getEvent()->lsdataptr[0], second.data(), 32), 0);
  // Replacing does not take the old 40 bytes off again, so after a replacement the length is
  // larger than the header plus the blocks held: 116 here, where one block of 32 bytes remains.
  EXPECT_EQ(event.getEvent()->length, 44 + 40 + 32);

  // The object's own block written again: copied before the old one goes (a
  // read after the release would be reported by the sanitizer build).
  event.writeLSData(0, event.getEvent()->lsdataptr[0]);
  ASSERT_NE(event.getEvent()->lsdataptr[0], nullptr);
  EXPECT_EQ(std::memcmp(event.getEvent()->lsdataptr[0], second.data(), 32), 0);
  EXPECT_EQ(event.getEvent()->length, 44 + 40 + 32 + 32);
}

// An ls_count above the 200 entries of the table (set through getEvent)
// must not make the destructor look past the table: the bytes behind the
// object are not null pointers.
TEST_F(KovoEventTest, DestructorStaysInsideTheTable) {
  // Level 2 is needed for the destructor's two lines, which are checked at the end.
  level(2);
  std::vector<UINT16> words = makeBlock(20, 0x3);
  struct alignas(kovo::KovoEvent) Storage {
    unsigned char object[sizeof(kovo::KovoEvent)];
    // A loop up to 250 would go 50 entries past the table, which fits within these 64 pointers. It
    // would then meet 0xAB patterns and pass them to free as if they were blocks.
    unsigned char behind[64 * sizeof(void*)];
  } storage;
  std::memset(&storage, 0xAB, sizeof(storage));
  testsupport::CapturedOutput capture;
  // The constructor stores a count of 250 as given, without limiting it to the table's 200
  // entries.
  kovo::KovoEvent* event = new (storage.object) kovo::KovoEvent(250);
  // Fills the last entry of the table, so the destructor must still reach position 199 and not
  // merely stop early.
  event->writeLSData(199, asBlock(&words));
  // Called by hand because the object sits in local storage, which must not be deleted.
  event->~KovoEvent();
  const std::vector<std::string> out = testsupport::lines(capture.out());
  // An ASSERT, because with fewer than two lines the index size() - 2 below would wrap around.
  ASSERT_GE(out.size(), 2u);
  // The line reports the stored count, even though only 200 entries exist to be released.
  EXPECT_EQ(out[out.size() - 2], "~KovoEvent() - freeing data of 250 stations...");
  EXPECT_EQ(out.back(), "~KovoEvent() - freeing done.");
}

TEST_F(KovoEventTest, RemovedStationIsNoLongerReleased) {
  level(2);
  std::vector<UINT16> words[3] = {makeBlock(20, 1), makeBlock(18, 2), makeBlock(16, 4)};
  // A pointer, so that the test decides when the destructor runs and can look at a block
  // afterwards.
  std::unique_ptr<kovo::KovoEvent> event;
  {
    testsupport::CapturedOutput quiet;
    event.reset(new kovo::KovoEvent(3));
    for (int i = 0; i < 3; ++i) event->writeLSData(i, asBlock(&words[i]));
  }
  kovo::kovo_event* e = event->getEvent();
  // Kept apart from the event because e points into it and dangles after the reset.
  EVENTBODY* before[3] = {e->lsdataptr[0], e->lsdataptr[1], e->lsdataptr[2]};
  const int length = e->length;
  EXPECT_EQ(length, 44 + 40 + 36 + 32);

  testsupport::CapturedOutput capture;
  // Only lowers the count by one. No entry is moved or freed, and the id appears only in the log
  // line, so it is the last position that drops out of the count.
  event->removeLSfromEvent(17);
  EXPECT_EQ(e->ls_count, 2);
  // The length keeps the bytes of the block that was dropped from the count.
  EXPECT_EQ(e->length, length);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e->lsdataptr[i], before[i]);
  // Releases positions 0 and 1, the ones below the new count of 2, and leaves position 2 alone.
  event.reset();
  EXPECT_EQ(capture.out(),
            "KovoEvent::removeLSfromEvent() for lsid 17\n"
            "KovoEvent::removeLSfromEvent() - ls count before 3\n"
            "KovoEvent::removeLSfromEvent() - ls count after 2\n"
            "~KovoEvent() - freeing data of 2 stations...\n"
            "~KovoEvent() - freeing done.\n");
  // The block at the old last position survives the destructor (reading it
  // after a release would be reported by the sanitizer build) and is now the
  // caller's to release.
  EXPECT_EQ(std::memcmp(before[2], words[2].data(), 32), 0);
  std::free(before[2]);
}

TEST_F(KovoEventTest, CopiesOwnTheirBlocks) {
  level(0);
  std::vector<UINT16> words[3] = {makeBlock(20, 1), makeBlock(18, 2), makeBlock(16, 4)};
  ProbeEvent original(2, TimeStamp{100, 250});
  original.getEvent()->run_id = 42;
  // Writes three blocks into an event whose count is 2, which puts one above the count.
  for (int i = 0; i < 3; ++i) original.writeLSData(i, asBlock(&words[i]));
  // Position 2 lies above ls_count: the original does not release it, so a
  // copy must not share it either.
  EVENTBODY* orphan = original.getEvent()->lsdataptr[2];

  testsupport::CapturedOutput capture;
  {
    ProbeEvent copy(original);
    kovo::kovo_event* c = copy.getEvent();
    // Compares the header up to the table, since the pointers behind it must differ. The length is
    // copied as it stands, 44 + 40 + 36 + 32 = 152, although the copy holds only the first two
    // blocks.
    EXPECT_EQ(std::memcmp(c, original.getEvent(), offsetof(kovo::kovo_event, lsdataptr)), 0);
    EXPECT_EQ(copy.stamp().sec, 100);
    EXPECT_EQ(copy.stamp().nsec, 250);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      ASSERT_NE(c->lsdataptr[i], nullptr);
      EXPECT_NE(c->lsdataptr[i], original.getEvent()->lsdataptr[i]);
      // Word 0 is the length in 16-bit words, hence the factor 2.
      EXPECT_EQ(std::memcmp(c->lsdataptr[i], words[i].data(), 2 * words[i][0]), 0);
    }
    EXPECT_EQ(c->lsdataptr[2], nullptr);
    EXPECT_EQ(nonNullEntries(*c), 2);
    // Changing the copy must not show in the original; a shared block would make the next line
    // read 999.
    c->lsdataptr[0]->event_nr = 999;
    EXPECT_EQ(original.getEvent()->lsdataptr[0]->event_nr, 7);
  }
  EXPECT_EQ(capture.out(), "");
  // Reads the original's block after the copy's destructor has run, which is valid only if the
  // copy released blocks of its own.
  EXPECT_EQ(original.getEvent()->lsdataptr[0]->event_nr, 7);
  // The original's destructor stops at its count of 2, so the block at position 2 has to be freed
  // by hand.
  std::free(orphan);
  original.getEvent()->lsdataptr[2] = nullptr;
}

TEST_F(KovoEventTest, CopyAssignmentReleasesWhatItReplaces) {
  level(0);
  std::vector<UINT16> words[3] = {makeBlock(20, 1), makeBlock(18, 2), makeBlock(16, 4)};
  ProbeEvent source(2, TimeStamp{100, 250});
  source.writeLSData(0, asBlock(&words[0]));
  source.writeLSData(1, asBlock(&words[1]));

  // Gives the target a block and a count of its own, so the assignment has something to release.
  ProbeEvent target(1);
  target.writeLSData(0, asBlock(&words[2]));
  // The target's own block is released (else a leak in the sanitizer build).
  target = source;
  kovo::kovo_event* t = target.getEvent();
  EXPECT_EQ(std::memcmp(t, source.getEvent(), offsetof(kovo::kovo_event, lsdataptr)), 0);
  EXPECT_EQ(target.stamp().sec, 100);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(t->lsdataptr[i], nullptr);
    EXPECT_NE(t->lsdataptr[i], source.getEvent()->lsdataptr[i]);
    EXPECT_EQ(std::memcmp(t->lsdataptr[i], words[i].data(), 2 * words[i][0]), 0);
  }

  // Self-assignment keeps the blocks where they are.
  EVENTBODY* kept[2] = {t->lsdataptr[0], t->lsdataptr[1]};
  // A second name for the same object, which makes the next line an assignment to itself.
  ProbeEvent& alias = target;
  target = alias;
  // The same addresses as before show that nothing was released and copied anew. Freeing the
  // target's blocks first would destroy the very source of the copy.
  EXPECT_EQ(t->lsdataptr[0], kept[0]);
  EXPECT_EQ(t->lsdataptr[1], kept[1]);
  EXPECT_EQ(std::memcmp(t->lsdataptr[1], words[1].data(), 36), 0);

  // Assigning an event without stations empties the table.
  ProbeEvent stampOnly(TimeStamp{5, 6});
  target = stampOnly;
  // The source has count -1, so there is nothing to copy, and the target's two earlier blocks are
  // released. No pointer to them may stay behind in the table.
  EXPECT_EQ(nonNullEntries(*t), 0);
  EXPECT_EQ(t->ls_count, -1);
  EXPECT_EQ(t->seconds, 5);
}

TEST_F(KovoEventTest, DumpKovoEventText) {
  level(1);
  OverGarbage<kovo::KovoEvent> event(3);
  kovo::kovo_event* e = event->getEvent();
  e->run_id = 42;
  e->event_id = 7;
  e->first_ls_id = 101;
  e->nanoseconds = 250;
  // The dump prints this field in decimal: 2 * 65536 + 1 = 131073.
  e->event_type = 0x00020001;
  e->additional_info[1] = 5;
  EXPECT_EQ(event->dumpKovoEvent(),
            "KovoEvent::dumpKovoEvent():\n"
            "\tKovoEvent with:\n"
            "\tlength: \t44\n"
            "\trun_id: \t42\n"
            "\tevent_id: \t7\n"
            "\trun_ev_id: \t0\n"
            "\tfirst_ls_id: \t101\n"
            "\tseconds: \t-1\n"
            "\tnanoseconds: \t250\n"
            "\tevent_type: \t131073\n"
            "\tadditional_info[0]: \t-1\n"
            "\tadditional_info[1]: \t5\n"
            "\tls_count: \t3\n");
  // The sign bit must show as a minus and not turn the value into 2147483648.
  e->event_type = INT32_MIN;
  const std::string dump = event->dumpKovoEvent();
  // The line breaks and the tab in the search text pin down the whole line, so a longer number or
  // another label cannot match.
  EXPECT_NE(dump.find("\n\tevent_type: \t-2147483648\n"), std::string::npos) << dump;
}

TEST_F(KovoEventTest, DumpMemTexts) {
  struct Case {
    std::vector<int> words;
    int count;
    std::string text;
  };
  // The zero fill goes in front of the sign, so -1 in a width of 10 becomes 00000000-1. INT32_MIN
  // has 11 characters and simply exceeds the width. A negative count gives the heading and no
  // words, unlike 0, which is refused.
  const Case cases[] = {
      {{44},
       1,
       "Dumping memory of size 1 times sizeof(int) = 4\n"
       "hex : 0x0000002c ( dec : 0000000044 )\n"
       "\n"},
      {{-1, INT32_MIN, 0x7FFFFFFF},
       3,
       "Dumping memory of size 3 times sizeof(int) = 4\n"
       "hex : 0xffffffff ( dec : 00000000-1 )\n"
       "hex : 0x80000000 ( dec : -2147483648 )\n"
       "hex : 0x7fffffff ( dec : 2147483647 )\n"
       "\n"},
      {{1, 2, 3}, -3, "Dumping memory of size -3 times sizeof(int) = 4\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<int> words = c.words;
    testsupport::CapturedOutput capture;
    EXPECT_EQ(kovo::dumpMem(words.data(), c.count), c.text);
    // The dump is returned as text and not logged; it is up to the caller to print it.
    EXPECT_EQ(capture.out(), "");
  }
}

TEST_F(KovoEventTest, DumpMemUint16Texts) {
  struct Case {
    std::vector<UINT16> words;
    int count;
    std::string text;
  };
  // The words are treated as unsigned: 0x8000 gives 0x00008000 and 32768, with no sign extension
  // into the upper half.
  const Case cases[] = {
      {{15, 65535},
       2,
       "Dumping memory of size 2 times sizeof(UINT16) = 2\n"
       "UINT16 no 0 = hex : 0x0000000f ( dec : 0000000015 )\n"
       "UINT16 no 1 = hex : 0x0000ffff ( dec : 0000065535 )\n"
       "\n"},
      // The index has no width: it is not padded once the fill is '0'.
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x8000},
       11,
       "Dumping memory of size 11 times sizeof(UINT16) = 2\n"
       "UINT16 no 0 = hex : 0x00000000 ( dec : 0000000000 )\n"
       "UINT16 no 1 = hex : 0x00000001 ( dec : 0000000001 )\n"
       "UINT16 no 2 = hex : 0x00000002 ( dec : 0000000002 )\n"
       "UINT16 no 3 = hex : 0x00000003 ( dec : 0000000003 )\n"
       "UINT16 no 4 = hex : 0x00000004 ( dec : 0000000004 )\n"
       "UINT16 no 5 = hex : 0x00000005 ( dec : 0000000005 )\n"
       "UINT16 no 6 = hex : 0x00000006 ( dec : 0000000006 )\n"
       "UINT16 no 7 = hex : 0x00000007 ( dec : 0000000007 )\n"
       "UINT16 no 8 = hex : 0x00000008 ( dec : 0000000008 )\n"
       "UINT16 no 9 = hex : 0x00000009 ( dec : 0000000009 )\n"
       "UINT16 no 10 = hex : 0x00008000 ( dec : 0000032768 )\n"
       "\n"},
      {{1}, -1, "Dumping memory of size -1 times sizeof(UINT16) = 2\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<UINT16> words = c.words;
    testsupport::CapturedOutput capture;
    EXPECT_EQ(kovo::dumpMemUINT16(words.data(), c.count), c.text);
    EXPECT_EQ(capture.out(), "");
  }
}

TEST_F(KovoEventTest, MemoryDumpsRefuseNullAndZeroCount) {
  level(0);
  // This word and the half word below only supply valid addresses for the zero-count cases; their
  // values are not printed.
  int word = 44;
  UINT16 half = 15;
  // Both dump functions share this text and the next one, so the 16-bit variant also reports
  // itself as dumpMem() and speaks of ints.
  const std::string nullLine = "dumpMem() received NULL pointer to memory ...\n";
  const std::string zeroLine = "dumpMem() should dump 0 ints - doing nothing ...\n";
  struct Case {
    const char* name;
    // Takes both pointers so that one table can hold calls to either function; each lambda uses at
    // most one. They capture nothing, which is what lets them convert to a plain function pointer.
    std::string (*dump)(int*, UINT16*);
    std::string line;
  };
  const Case cases[] = {
      {"dumpMem null", [](int*, UINT16*) { return kovo::dumpMem(nullptr, 1); }, nullLine},
      {"dumpMem 0", [](int* w, UINT16*) { return kovo::dumpMem(w, 0); }, zeroLine},
      {"dumpMemUINT16 null", [](int*, UINT16*) { return kovo::dumpMemUINT16(nullptr, 1); },
       nullLine},
      {"dumpMemUINT16 0", [](int*, UINT16* h) { return kovo::dumpMemUINT16(h, 0); }, zeroLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::CapturedOutput capture;
    // A refused dump returns an empty string without even the heading, which a negative count
    // still gets.
    EXPECT_EQ(c.dump(&word, &half), "");
    EXPECT_EQ(capture.out(), c.line);
    EXPECT_EQ(capture.err(), "");
  }
}

// Blocks as the reader keeps them: the copy of each holds every word the
// block takes in memory (one more than its length without the version word
// in the file, at least the fixed part), copies of the event hold the same,
// and the dumps of a copy read nothing outside it.
TEST_F(KovoEventTest, CopiesOfReadBlocksHoldEveryWordTheBlockTakesInMemory) {
  level(0);
  struct Case {
    const char* name;
    builder::Block block;
    // What the copy must hold, which may be more than the length says. For the old German blocks,
    // length 14 gives 15 words, length 5 gives max(15, 6) = 15, and twelve info words give 14 + 12
    // + 1 = 27.
    int wordsInMemory;
  };
  std::vector<Case> cases;
  {
    builder::Block bare;  // old German block: no version word, info or channels
    bare.lsid = 11;
    cases.push_back({"old German, length 14", bare, 15});
    builder::Block short5 = bare;
    short5.lsid = 12;
    // Shorter than the fixed part, so copying only the length words would leave ten of the block's
    // 15 words in memory unset.
    short5.length = 5;
    cases.push_back({"old German, length 5", short5, 15});
    builder::Block info = bare;
    info.lsid = 13;
    for (uint16_t i = 0; i < 12; ++i) info.info.push_back(static_cast<uint16_t>(0x700 + i));
    cases.push_back({"old German, 12 info words", info, 27});
    builder::Block dutch;  // old Dutch block with ADC data
    dutch.hwType = builder::kDutch;
    dutch.lsid = 14;
    dutch.info = {0x11, 0x22, 0x33};
    dutch.channel_mask = 1;
    dutch.ADC_resolution = 12;
    dutch.tracelength = 4;
    dutch.adc = {1, 2, 3, 4, 5, 6};
    cases.push_back({"old Dutch with ADC data", dutch, 21});
    builder::Block french;
    french.hwType = builder::kFrench;
    french.lsid = 15;
    french.info = {0x44};
    french.channel_mask = 1;
    french.ADC_resolution = 16;
    french.tracelength = 2;
    french.adc = {9, 8, 7, 6};
    cases.push_back({"French", french, 18});
    cases.push_back({"special German", builder::specialGermanBlock(), 16});
  }
  builder::Event event;
  // Keeps the blocks in the order of the cases, so index i means the same station in the file, in
  // the reader and in the events.
  for (const Case& c : cases) event.blocks.push_back(c.block);
  builder::TempPath path("kovo-event-copies");
  // Declared after path and so destroyed before it, while the temporary path still exists.
  testsupport::ReaderCleanup cleanup;
  testsupport::openWrittenFile(path, {event});

  kovo::KovoEvent assembled(static_cast<int>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    // The pointer leads to the reader's block; writeLSData makes the event's own copy, so the
    // reader's memory is not shared.
    assembled.writeLSData(static_cast<int>(i), getKovoEventLsDataFromIndex(static_cast<int>(i)));
  }
  kovo::KovoEvent copied(assembled);
  // Starts with a count of 1 and takes over the count of all the cases through the assignment, so
  // copy constructor and assignment are both covered.
  kovo::KovoEvent assigned(1);
  assigned = assembled;
  // The writes above ran quietly at level 0; the dumps below run at the highest level that the
  // tests use.
  level(3);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EVENTBODY* read = getKovoEventLsDataFromIndex(static_cast<int>(i));
    ASSERT_NE(read, nullptr);
    // Goes by the words in memory, not by the length: 30 bytes for the block of length 5, where
    // its length words make only 10.
    const size_t bytes = 2 * static_cast<size_t>(c.wordsInMemory);
    for (kovo::KovoEvent* holder : {&assembled, &copied, &assigned}) {
      EVENTBODY* copy = holder->getEvent()->lsdataptr[i];
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(std::memcmp(copy, read, bytes), 0);
      testsupport::CapturedOutput quiet;
      // Dumping the copy and the reader's block must give the same text, so each word that a dump
      // visits has to be in the copy too.
      EXPECT_EQ(kovo::dumpLSData(copy), kovo::dumpLSData(read));
      EXPECT_EQ(kovo::dumpLSDataShort(copy), kovo::dumpLSDataShort(read));
    }
  }
  // The event grows by twice the blocks' lengths, their words in the file.
  int lengths = 0;
  for (const Case& c : cases) lengths += c.block.effectiveLength();
  // Uses the lengths rather than wordsInMemory, because the extra words kept in memory do not
  // count towards the event length.
  EXPECT_EQ(assembled.getEvent()->length, 44 + 2 * lengths);
}

TEST_F(KovoEventTest, WriteLSDataKeepsTheLengthWithinAnInt) {
  level(0);
  std::vector<UINT16> words = makeBlock(20, 0x3);  // 40 bytes
  struct Case {
    int32_t length;
    bool stored;
  };
  // INT_MAX - 40 plus 40 lands exactly on INT_MAX and is stored, while one more would overflow. A
  // negative length is not refused: INT_MIN simply becomes INT_MIN + 40.
  const Case cases[] = {
      {INT_MAX - 40, true}, {INT_MAX - 39, false}, {INT_MAX, false}, {INT_MIN, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    kovo::KovoEvent event(1);
    event.getEvent()->length = c.length;
    // The list is shared between cases and tests, so it is cleared here to make the count below
    // refer to this one write.
    testsupport::syslogCalls.clear();
    testsupport::CapturedOutput capture;
    event.writeLSData(0, asBlock(&words));
    capture.stop();
    if (c.stored) {
      EXPECT_EQ(capture.out(), "");
      EXPECT_TRUE(testsupport::syslogCalls.empty());
      EXPECT_EQ(event.getEvent()->length, c.length + 40);
      EXPECT_NE(event.getEvent()->lsdataptr[0], nullptr);
    } else {
      // The refusal goes out twice with the same text, once to the output and once to syslog with
      // error priority.
      const std::string line = "KovoEvent::writeLSData() - event length " +
                               std::to_string(c.length) +
                               " (bytes) cannot grow by 40 (bytes) beyond 2147483647!";
      EXPECT_EQ(capture.out(), line + "\n");
      ASSERT_EQ(testsupport::syslogCalls.size(), 1u);
      EXPECT_EQ(testsupport::syslogCalls[0].priority, testsupport::kLogErr);
      EXPECT_EQ(testsupport::syslogCalls[0].text, line);
      // The limit is checked before anything changes, so neither the length nor the table entry is
      // touched.
      EXPECT_EQ(event.getEvent()->length, c.length);
      EXPECT_EQ(event.getEvent()->lsdataptr[0], nullptr);
    }
  }
}

TEST_F(KovoEventTest, RemoveLSfromEventStopsAtTheLowestCount) {
  level(2);
  struct Case {
    int32_t before;
    std::string lastLine;
    int32_t after;
  };
  // Lowering does not stop at 0 but goes on through negative counts down to INT_MIN. There it must
  // stop, because subtracting one more would be signed overflow, which is undefined.
  const Case cases[] = {
      {INT_MIN + 1, "KovoEvent::removeLSfromEvent() - ls count after -2147483648", INT_MIN},
      {INT_MIN,
       "KovoEvent::removeLSfromEvent() - ls count -2147483648 cannot be lowered any further!",
       INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    // This constructor logs nothing and stores no blocks, and with a negative count the destructor
    // has nothing to release.
    kovo::KovoEvent event(TimeStamp{1, 2});
    event.getEvent()->ls_count = c.before;
    testsupport::CapturedOutput capture;
    event.removeLSfromEvent(4);
    capture.stop();
    // The lines before the change are the same in both cases; only the last one tells a lowered
    // count from a refused one.
    EXPECT_EQ(testsupport::lines(capture.out()),
              (std::vector<std::string>{
                  "KovoEvent::removeLSfromEvent() for lsid 4",
                  "KovoEvent::removeLSfromEvent() - ls count before " + std::to_string(c.before),
                  c.lastLine}));
    EXPECT_EQ(event.getEvent()->ls_count, c.after);
  }
}

}  // namespace
}  // namespace test_kovo_event
