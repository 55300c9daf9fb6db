// The buffered I/O layer: refills, the position model, seeks and their
// messages, and walks of files larger than the buffer that must report the
// same events and station blocks as the standard I/O functions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/builder/large_files.h"
#include "testing/support/capture.h"

namespace test_buffered_io {
namespace {

constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kBuffer = 16 * kMiB;

// Restores what a test changes in the library's global settings and closes
// the file it opened.
class BufferedIo : public ::testing::Test {
 protected:
  void TearDown() override {
    closeKovoEventFile();
    setQuarvelBufferedRead(false);
    autoRead = true;
    actEventBeginPos = 0;
    nextEventBeginPos = 0;
    setQuarvelLoglevel(0);
  }

  // Opens `path` in buffered mode without reading anything.
  static void openRaw(const std::string& path) {
    autoRead = false;
    setQuarvelBufferedRead(true);
    ASSERT_TRUE(openKovoEventFile(path.c_str()));
  }

  // Reads `count` bytes through the function table; the number of bytes
  // that arrived is the size of the result.
  static builder::Bytes readBytes(size_t count) {
    builder::Bytes bytes(count);
    const size_t items = freadfunc(bytes.data(), count, 1, eventFile);
    if (items != 1) bytes.clear();
    return bytes;
  }

  static builder::Bytes pattern(uint64_t offset, size_t count) {
    builder::Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = builder::patternByte(offset + i);
    return bytes;
  }
};

TEST_F(BufferedIo, SmallFileIsReadWholeByTheFirstRefill) {
  builder::TempPath path;
  builder::writePatternFile(path.path(), 100000);
  openRaw(path.path());

  EXPECT_EQ(readBytes(4), pattern(0, 4));
  EXPECT_TRUE(bufferReachedEndOfFile);
  EXPECT_EQ(bufferBytesBuffered, 100000u - 4);
  EXPECT_EQ(ftellfunc(eventFile), 4);
  EXPECT_EQ(feoffunc(eventFile), 0);

  // Two bytes left, four asked for: both are copied, no whole item counts.
  ASSERT_EQ(fseekfunc(eventFile, 99998, SEEK_SET), 0);
  unsigned char tail[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(freadfunc(tail, 4, 1, eventFile), 0u);
  EXPECT_EQ(tail[0], builder::patternByte(99998));
  EXPECT_EQ(tail[1], builder::patternByte(99999));
  EXPECT_EQ(tail[2], 0xAA);
  EXPECT_TRUE(readBeyondEndOfFile);
  EXPECT_EQ(feoffunc(eventFile), 1);
  EXPECT_EQ(bufferCurrentIndex, 100000u);
  EXPECT_EQ(bufferBytesBuffered, 0u);

  // The end-of-file indicator stays set across seeks and successful reads.
  ASSERT_EQ(fseekfunc(eventFile, 10, SEEK_SET), 0);
  EXPECT_EQ(readBytes(2), pattern(10, 2));
  EXPECT_EQ(feoffunc(eventFile), 1);
}

TEST_F(BufferedIo, ReadOfZeroBytesCopiesNothing) {
  builder::TempPath path;
  builder::writePatternFile(path.path(), 1000);
  openRaw(path.path());
  unsigned char byte = 0xAA;
  EXPECT_EQ(freadfunc(&byte, 0, 5, eventFile), 0u);
  EXPECT_EQ(freadfunc(&byte, 5, 0, eventFile), 0u);
  EXPECT_EQ(byte, 0xAA);
  EXPECT_EQ(bufferCurrentIndex, 0u);
  EXPECT_FALSE(readBeyondEndOfFile);
  // No stream to refill from: nothing is delivered.
  EXPECT_EQ(fread_buffered(&byte, 1, 1, nullptr), 0u);
  EXPECT_EQ(byte, 0xAA);
}

TEST_F(BufferedIo, RefillsOnceLessThanOneMebibyteIsLeft) {
  builder::TempPath path;
  const uint64_t size = 20 * kMiB;
  builder::writePatternFile(path.path(), size);
  openRaw(path.path());

  EXPECT_EQ(readBytes(1), pattern(0, 1));
  EXPECT_FALSE(bufferReachedEndOfFile);
  EXPECT_EQ(bufferBytesBuffered, kBuffer - 1);

  // Exactly 1 MiB left: served from memory, nothing moves.
  ASSERT_EQ(fseekfunc(eventFile, static_cast<long>(kBuffer - kMiB), SEEK_SET), 0);
  EXPECT_EQ(bufferBytesBuffered, kMiB);
  actEventBeginPos = static_cast<long>(kBuffer - kMiB) + 10;
  nextEventBeginPos = static_cast<long>(kBuffer - kMiB) + 500;
  EXPECT_EQ(readBytes(4), pattern(kBuffer - kMiB, 4));
  EXPECT_EQ(bufferCurrentIndex, kBuffer - kMiB + 4);
  EXPECT_EQ(actEventBeginPos, static_cast<long>(kBuffer - kMiB) + 10);

  // One byte less: even a 4-byte read refills first, discarding the
  // delivered bytes and carrying both event positions along.
  const uint64_t discarded = kBuffer - kMiB + 1;
  ASSERT_EQ(fseekfunc(eventFile, static_cast<long>(discarded), SEEK_SET), 0);
  EXPECT_EQ(bufferBytesBuffered, kMiB - 1);
  actEventBeginPos = static_cast<long>(discarded) + 10;
  nextEventBeginPos = static_cast<long>(discarded) + 500;
  EXPECT_EQ(readBytes(4), pattern(discarded, 4));
  EXPECT_EQ(bufferCurrentIndex, 4u);
  EXPECT_EQ(ftellfunc(eventFile), 4);
  EXPECT_EQ(actEventBeginPos, 10);
  EXPECT_EQ(nextEventBeginPos, 500);
  // The rest of the file fitted: the refill met the end of the file.
  EXPECT_TRUE(bufferReachedEndOfFile);
  EXPECT_EQ(bufferBytesBuffered, size - discarded - 4);

  // Index k now holds file offset discarded + k, up to the end of the file.
  const uint64_t left = bufferBytesBuffered;
  EXPECT_EQ(readBytes(static_cast<size_t>(left)), pattern(discarded + 4, left));
  EXPECT_FALSE(readBeyondEndOfFile);
  EXPECT_TRUE(readBytes(1).empty());
  EXPECT_TRUE(readBeyondEndOfFile);
}

TEST_F(BufferedIo, RequestLargerThanTheBufferDeliversTheFullBuffer) {
  builder::TempPath path;
  const uint64_t size = 20 * kMiB;
  builder::writePatternFile(path.path(), size);
  openRaw(path.path());

  std::vector<uint8_t> big(17 * kMiB, 0);
  EXPECT_EQ(freadfunc(big.data(), 1, big.size(), eventFile), kBuffer);
  EXPECT_TRUE(readBeyondEndOfFile);
  EXPECT_TRUE(std::equal(big.begin(), big.begin() + kBuffer, pattern(0, kBuffer).begin()));
  // The rest of the file follows at the next read.
  EXPECT_EQ(readBytes(static_cast<size_t>(size - kBuffer)), pattern(kBuffer, size - kBuffer));
}

TEST_F(BufferedIo, SeekingBackAndRereadingGivesTheSameBytesAcrossRefills) {
  builder::TempPath path;
  const uint64_t size = 37 * kMiB + 123;
  builder::writePatternFile(path.path(), size);
  openRaw(path.path());

  constexpr size_t kChunk = 3001;
  constexpr long kBack = 1000;
  uint64_t offset = 0;
  int refills = 0;
  while (offset < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, size - offset));
    const uint64_t indexBefore = bufferCurrentIndex;
    ASSERT_EQ(readBytes(want), pattern(offset, want)) << "at file offset " << offset;
    if (bufferCurrentIndex < indexBefore) ++refills;
    offset += want;
    if (want < static_cast<size_t>(kBack)) continue;

    const uint64_t index = bufferCurrentIndex;
    const uint64_t buffered = bufferBytesBuffered;
    ASSERT_EQ(fseekfunc(eventFile, -kBack, SEEK_CUR), 0);
    ASSERT_EQ(readBytes(kBack), pattern(offset - kBack, kBack)) << "at file offset " << offset;
    if (bufferCurrentIndex == index) {
      ASSERT_EQ(bufferBytesBuffered, buffered);
    } else {
      // The seek left less than 1 MiB ahead, so the reread refilled first.
      ASSERT_EQ(bufferCurrentIndex, static_cast<uint64_t>(kBack));
      ++refills;
    }
  }
  EXPECT_EQ(refills, 2);
  EXPECT_FALSE(readBeyondEndOfFile);
  EXPECT_TRUE(readBytes(1).empty());
  EXPECT_EQ(feoffunc(eventFile), 1);
}

struct SeekCase {
  long offset;
  int origin;
  const char* originName;
  int result;
  const char* error;  // standard error line on failure
  uint64_t index;     // bufferCurrentIndex afterwards
  uint64_t buffered;  // bufferBytesBuffered afterwards
};

// Each case starts at index 100 of a 1000-byte file.
const SeekCase kSeekCases[] = {
    {500, SEEK_SET, "SEEK_SET", 0, nullptr, 500, 500},
    {1000, SEEK_SET, "SEEK_SET", 0, nullptr, 1000, 0},
    {16777216, SEEK_SET, "SEEK_SET", 0, nullptr, 16777216, 0},
    {16777217, SEEK_SET, "SEEK_SET", -1,
     " - fseek_buffered - offset: 16777217 exceeds size of buffer 16777216!!", 100, 900},
    {-1, SEEK_SET, "SEEK_SET", -1,
     " - fseek_buffered - offset: -1 exceeds size of buffer 16777216!!", 100, 900},
    {-100, SEEK_CUR, "SEEK_CUR", 0, nullptr, 0, 1000},
    {250, SEEK_CUR, "SEEK_CUR", 0, nullptr, 350, 650},
    {16777116, SEEK_CUR, "SEEK_CUR", 0, nullptr, 16777216, 0},
    {-101, SEEK_CUR, "SEEK_CUR", -1,
     " - fseek_buffered - offset: -101 + current position = 100 exceeds size of buffer 16777216!!",
     100, 900},
    {16777117, SEEK_CUR, "SEEK_CUR", -1,
     " - fseek_buffered - offset: 16777117 + current position = 100 exceeds size of buffer "
     "16777216!!",
     100, 900},
    {0, SEEK_END, "SEEK_END", 0, nullptr, 16777216, 0},
    {5, SEEK_END, "SEEK_END", -1,
     " - fseek_buffered - offset: 5 hnot negative, but seek from end of buffer!", 100, 900},
    {-5, SEEK_END, "SEEK_END", -1,
     " - fseek_buffered - offset: -5 exceeds size of buffer 16777216!!", 100, 900},
    {16777217, SEEK_END, "SEEK_END", -1,
     " - fseek_buffered - offset: 16777217 exceeds size of buffer 16777216!!", 100, 900},
    {5, 3, "unknown", -1, " - fseek_buffered - unsupported origin: 3", 100, 900},
    {0, -1, "unknown", -1, " - fseek_buffered - unsupported origin: -1", 100, 900},
};

TEST_F(BufferedIo, SeekTargetsAndMessages) {
  builder::TempPath path;
  builder::writePatternFile(path.path(), 1000);
  openRaw(path.path());
  ASSERT_EQ(readBytes(100), pattern(0, 100));
  setQuarvelLoglevel(2);

  for (const SeekCase& c : kSeekCases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + ", origin " + std::to_string(c.origin));
    std::vector<std::string> out;
    std::vector<std::string> err;
    {
      testsupport::CapturedOutput capture;
      EXPECT_EQ(fseekfunc(eventFile, c.offset, c.origin), c.result);
      out = testsupport::lines(capture.out());
      err = testsupport::lines(capture.err());
    }
    std::vector<std::string> expectedOut = {
        "fseek_buffered bufferCurrentIndex = 100, offset = " + std::to_string(c.offset) +
        ", origin = " + c.originName};
    std::vector<std::string> expectedErr;
    if (c.error == nullptr) {
      expectedOut.push_back("fseek_buffered set bufferCurrentIndex to " + std::to_string(c.index));
    } else {
      expectedErr.push_back(c.error);
    }
    EXPECT_EQ(out, expectedOut);
    EXPECT_EQ(err, expectedErr);
    EXPECT_EQ(bufferCurrentIndex, c.index);
    EXPECT_EQ(bufferBytesBuffered, c.buffered);

    // Back to index 100 for the next case; the seeks never read the file.
    {
      testsupport::CapturedOutput quiet;
      ASSERT_EQ(fseekfunc(eventFile, 100, SEEK_SET), 0);
    }
    ASSERT_EQ(bufferBytesBuffered, 900u);
  }
  EXPECT_FALSE(readBeyondEndOfFile);
  EXPECT_EQ(readBytes(4), pattern(100, 4));
}

TEST_F(BufferedIo, SeekAndTellRefuseOtherHandles) {
  builder::TempPath path;
  builder::writePatternFile(path.path(), 1000);
  builder::TempPath otherPath;
  builder::writePatternFile(otherPath.path(), 10);
  FILE* other = std::fopen(otherPath.c_str(), "rb");
  ASSERT_NE(other, nullptr);
  openRaw(path.path());
  ASSERT_EQ(readBytes(10), pattern(0, 10));
  setQuarvelLoglevel(2);

  const std::string seekError =
      "fseek_buffered - ERROR - this function is supposed only to be used with the current kovo "
      "event file!";
  const std::string tellError =
      "ftell_buffered - ERROR - this function is supposed only to be used with the current kovo "
      "event file!";
  for (FILE* handle : {other, static_cast<FILE*>(nullptr)}) {
    testsupport::CapturedOutput capture;
    EXPECT_EQ(fseek_buffered(handle, 0, SEEK_SET), -1);
    EXPECT_EQ(ftell_buffered(handle), -1);
    EXPECT_EQ(testsupport::lines(capture.out()),
              std::vector<std::string>{
                  "fseek_buffered bufferCurrentIndex = 10, offset = 0, origin = SEEK_SET"});
    EXPECT_EQ(testsupport::lines(capture.err()), (std::vector<std::string>{seekError, tellError}));
  }
  EXPECT_EQ(bufferCurrentIndex, 10u);
  {
    testsupport::CapturedOutput capture;
    EXPECT_EQ(ftell_buffered(eventFile), 10);
    EXPECT_EQ(capture.out(), "ftell_buffered bufferCurrentIndex points to 10\n");
  }
  std::fclose(other);

  // With no event file open even a null handle is refused.
  closeKovoEventFile();
  testsupport::CapturedOutput capture;
  EXPECT_EQ(ftell_buffered(nullptr), -1);
  EXPECT_EQ(fseek_buffered(nullptr, 0, SEEK_SET), -1);
  EXPECT_EQ(testsupport::lines(capture.err()), (std::vector<std::string>{tellError, seekError}));
}

TEST_F(BufferedIo, ModeChosenBeforeOpeningDecidesWhatPositionsMean) {
  builder::TempPath path;
  builder::writePatternFile(path.path(), 20 * kMiB);

  openRaw(path.path());
  EXPECT_EQ(ftellfunc, &ftell_buffered);
  ASSERT_EQ(readBytes(1).size(), 1u);
  // The stream has read a whole buffer ahead; the position is the index.
  EXPECT_EQ(std::ftell(eventFile), static_cast<long>(kBuffer));
  EXPECT_EQ(ftellfunc(eventFile), 1);
  closeKovoEventFile();

  setQuarvelBufferedRead(false);
  ASSERT_TRUE(openKovoEventFile(path.c_str()));
  EXPECT_EQ(ftellfunc, static_cast<long (*)(FILE*)>(&std::ftell));
  ASSERT_EQ(readBytes(1).size(), 1u);
  EXPECT_EQ(ftellfunc(eventFile), 1);
}

TEST_F(BufferedIo, StreamErrorDuringARefillEndsTheFileButFerrorSeesIt) {
  // The reader opens only regular files; a directory put under the opened
  // stream's descriptor makes its reads fail.
  builder::TempPath path;
  builder::writePatternFile(path.path(), 100);
  const std::string directory = path.path() + ".d";
  ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
  openRaw(path.path());
  const int descriptor = open(directory.c_str(), O_RDONLY);
  ASSERT_GE(descriptor, 0);
  ASSERT_GE(dup2(descriptor, fileno(eventFile)), 0);
  close(descriptor);
  std::vector<std::string> err;
  {
    testsupport::CapturedOutput capture;
    EXPECT_FALSE(readKovoFileHeader());
    err = testsupport::lines(capture.err());
  }
  EXPECT_EQ(err, (std::vector<std::string>{
                     "quarvel - readFileHeader() - error reading kovo file header from file "}));
  EXPECT_TRUE(bufferReachedEndOfFile);
  EXPECT_EQ(feoffunc(eventFile), 1);
  EXPECT_NE(std::ferror(eventFile), 0);
  closeKovoEventFile();
  rmdir(directory.c_str());
}

// A read after a seek beyond the valid bytes fills the buffer from the end
// of the valid bytes and delivers only what the file put there.
TEST_F(BufferedIo, SeekBeyondValidBytesNeverDeliversUnreadBytes) {
  // Stale content: a large file leaves its bytes in the buffer.
  builder::TempPath large;
  builder::writePatternFile(large.path(), 20 * kMiB);
  openRaw(large.path());
  ASSERT_EQ(readBytes(1).size(), 1u);
  closeKovoEventFile();

  builder::TempPath small;
  builder::writeBytes(small.path(), builder::Bytes(1000, 0x5A));
  openRaw(small.path());
  ASSERT_EQ(fseekfunc(eventFile, 5000, SEEK_SET), 0);
  unsigned char bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(freadfunc(bytes, 4, 1, eventFile), 0u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[3], 4);
  EXPECT_EQ(feoffunc(eventFile), 1);
  // Back inside the file the real bytes are there.
  ASSERT_EQ(fseekfunc(eventFile, 996, SEEK_SET), 0);
  EXPECT_EQ(readBytes(4), builder::Bytes(4, 0x5A));
  // The end of the buffer, while it is not full, holds nothing either.
  ASSERT_EQ(fseekfunc(eventFile, 0, SEEK_END), 0);
  EXPECT_TRUE(readBytes(1).empty());
  closeKovoEventFile();

  // A 10 MiB file: a target past its end delivers nothing, a target inside
  // it the file's bytes, although nothing was read before the first seek.
  builder::TempPath medium;
  builder::writePatternFile(medium.path(), 10 * kMiB);
  openRaw(medium.path());
  ASSERT_EQ(fseekfunc(eventFile, static_cast<long>(12 * kMiB), SEEK_SET), 0);
  EXPECT_TRUE(readBytes(4).empty());
  EXPECT_EQ(feoffunc(eventFile), 1);
  ASSERT_EQ(fseekfunc(eventFile, static_cast<long>(9 * kMiB), SEEK_SET), 0);
  EXPECT_EQ(readBytes(4), pattern(9 * kMiB, 4));
  EXPECT_EQ(bufferBytesBuffered, kMiB - 4);
  closeKovoEventFile();

  // In a large file the gap is filled from the file.
  openRaw(large.path());
  ASSERT_EQ(fseekfunc(eventFile, static_cast<long>(5 * kMiB), SEEK_SET), 0);
  EXPECT_EQ(readBytes(4), pattern(5 * kMiB, 4));
  EXPECT_EQ(bufferBytesBuffered, kBuffer - 5 * kMiB - 4);
  // At the end of a full buffer the next read brings the file's next bytes.
  ASSERT_EQ(fseekfunc(eventFile, 0, SEEK_END), 0);
  EXPECT_EQ(readBytes(4), pattern(kBuffer, 4));
  EXPECT_EQ(ftellfunc(eventFile), 4);
  EXPECT_EQ(feoffunc(eventFile), 0);
}

builder::EventFile threeEvents() {
  builder::EventFile file;
  for (int id = 1; id <= 3; ++id) {
    builder::Event event;
    event.event_id = id;
    event.blocks.push_back(builder::adcBlock(static_cast<uint8_t>(id), 0x3, 100, 12, id));
    file.add(event);
  }
  return file;
}

TEST_F(BufferedIo, FirstEventWithoutAutoReadSeeksBeforeAnyRead) {
  builder::TempPath path;
  threeEvents().writeTo(path.path());
  openRaw(path.path());
  testsupport::CapturedOutput capture;
  getFirstKovoEvent();
  EXPECT_TRUE(actEventRead);
  EXPECT_EQ(getKovoEventEventId(), 1);
  EXPECT_EQ(actEventBeginPos, 40);
  ASSERT_NE(getNextKovoEvent(), nullptr);
  EXPECT_EQ(getKovoEventEventId(), 2);
  capture.stop();
  EXPECT_EQ(capture.err(), "");
}

TEST_F(BufferedIo, FirstEventIsReadAgainAfterACompleteWalk) {
  builder::TempPath path;
  threeEvents().writeTo(path.path());
  setQuarvelBufferedRead(true);
  testsupport::CapturedOutput capture;
  ASSERT_TRUE(openKovoEventFile(path.c_str()));
  int events = 1;
  while (getNextKovoEvent() != nullptr) ++events;
  EXPECT_EQ(events, 3);
  EXPECT_TRUE(readBeyondEndOfFile);

  getFirstKovoEvent();
  EXPECT_TRUE(actEventRead);
  EXPECT_EQ(getKovoEventEventId(), 1);
  ASSERT_NE(getNextKovoEvent(), nullptr);
  EXPECT_EQ(getKovoEventEventId(), 2);
  EXPECT_EQ(feoffunc(eventFile), 1);
}

// What one walk saw of one event.
struct SeenEvent {
  builder::Bytes header;  // the 44 header bytes as stored in actEvent
  builder::Bytes blocks;  // the station blocks as stored in evbody
  long begin;
  long next;
};

std::vector<SeenEvent> walk(const std::string& path) {
  std::vector<SeenEvent> seen;
  testsupport::CapturedOutput quiet;
  if (!openKovoEventFile(path.c_str())) return seen;
  for (kovo::KovoEvent* event = getFirstKovoEvent(); event != nullptr && actEventRead;
       event = getNextKovoEvent()) {
    SeenEvent one;
    const auto* header = reinterpret_cast<const uint8_t*>(event->getEvent());
    one.header.assign(header, header + 44);
    // Every block of these files carries the version word, so the blocks
    // lie in memory exactly as in the file.
    const int count = getKovoEventLsCount();
    for (int i = 0; i < count; ++i) {
      const auto* block = reinterpret_cast<const uint8_t*>(evbodyp[i]);
      one.blocks.insert(one.blocks.end(), block, block + 2 * evbodyp[i]->length);
    }
    one.begin = actEventBeginPos;
    one.next = nextEventBeginPos;
    seen.push_back(std::move(one));
  }
  closeKovoEventFile();
  return seen;
}

// Events of changing size, so that refills fall at every kind of place: in
// a header, between blocks, inside ADC data; now and then an event without
// blocks and one of about a mebibyte.
builder::Event variedEvent(size_t i) {
  builder::Event event;
  event.event_id = static_cast<int32_t>(i + 1);
  event.run_ev_id = static_cast<int32_t>(i * 3);
  event.seconds = static_cast<int32_t>(1000000 + i);
  event.nanoseconds = static_cast<int32_t>(i * 7919);
  event.event_type = static_cast<uint16_t>(i & 0x7F);
  const size_t blocks = i % 97 == 0 ? 0 : i % 613 == 5 ? 40 : 1 + i % 4;
  for (size_t b = 0; b < blocks; ++b) {
    const uint16_t mask = static_cast<uint16_t>(1 + (i + b) % 15);
    const uint16_t trace = blocks == 40 ? 4000 : static_cast<uint16_t>(100 + (i * 37 + b) % 900);
    event.blocks.push_back(
        builder::adcBlock(static_cast<uint8_t>(b + 1), mask, trace, 12, static_cast<uint32_t>(i)));
  }
  return event;
}

TEST_F(BufferedIo, BufferedAndStandardWalksOfALargeFileAgree) {
  builder::TempPath path;
  const builder::FileLayout layout =
      builder::writeEventStream(path.path(), builder::FileHeader{}, 7000, variedEvent);
  ASSERT_GT(layout.size, 2 * kBuffer + kMiB);
  const builder::Bytes file = builder::readFileBytes(path.path(), 0, layout.size);
  ASSERT_EQ(file.size(), layout.size);

  setQuarvelBufferedRead(false);
  const std::vector<SeenEvent> standard = walk(path.path());
  setQuarvelBufferedRead(true);
  const std::vector<SeenEvent> buffered = walk(path.path());

  ASSERT_EQ(standard.size(), layout.eventOffset.size());
  ASSERT_EQ(buffered.size(), layout.eventOffset.size());
  int shifted = 0;
  for (size_t i = 0; i < standard.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    const auto at = file.begin() + static_cast<long>(layout.eventOffset[i]);
    const builder::Bytes header(at, at + 44);
    const builder::Bytes blocks(at + 44, at + layout.eventLength[i]);
    ASSERT_EQ(standard[i].header, header);
    ASSERT_EQ(standard[i].blocks, blocks);
    ASSERT_EQ(buffered[i].header, header);
    ASSERT_EQ(buffered[i].blocks, blocks);
    EXPECT_EQ(standard[i].begin, static_cast<long>(layout.eventOffset[i]));
    // Buffer indices run behind the file offsets once a refill discarded
    // bytes (an event cut by a refill even starts at 0 or below); the two
    // positions are carried along together and stay the event length apart.
    if (buffered[i].begin != standard[i].begin) ++shifted;
    EXPECT_EQ(buffered[i].next - buffered[i].begin, static_cast<long>(layout.eventLength[i]))
        << "begin " << buffered[i].begin;
  }
  EXPECT_GT(shifted, 0);
}

}  // namespace
}  // namespace test_buffered_io
