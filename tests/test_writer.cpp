// The writer of event files: round trips writer -> reader for every hardware
// type, hardware version, layout and channel mask, bit for bit; thresholds,
// LNA flags and trigger kinds as the reader reports them; consistency of what
// it writes; the descriptions it refuses and its file errors.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/quarvel.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/capture.h"
#include "testing/support/reader_scope.h"
#include "writer/writer.h"

// Allocation failures: while armed, the allocation numbered `failingNew`
// (counted from 1) throws std::bad_alloc, as when memory runs out.
namespace {
long failingNew = 0;

void* allocate(std::size_t size) {
  if (failingNew > 0 && --failingNew == 0) throw std::bad_alloc();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

namespace qw = quarvel::writer;

using testsupport::CapturedOutput;

// ---------------------------------------------------------------------------
// What the reader reports, collected while its output is captured and
// compared afterwards (a failure message inside the capture would be lost).

struct Triggers {
  bool self, externalEl, calib, random, externalT3, fd, gui, sd;
};

struct BlockRead {
  UINT16 length, eventNr, lsid, hwType, hwVersion, headerLength;
  uint32_t gpsSeconds, gpsNanoseconds;  // as stored
  UINT16 triggerFlag, triggerPos, samplingFreq, channelMask, adcResolution, tracelength, version;
  int infoSize, adcSize;
  std::vector<uint16_t> info;
  std::array<std::optional<std::vector<uint16_t>>, 4> traces;  // empty when the reader gives null
  std::array<UINT16, 4> signal, noise;
  Triggers triggers;
};

struct EventRead {
  int length, runId, eventId, runEventId, firstLsId, seconds, nanoseconds, type, version, lsCount;
  int additionalInfo[2];
  std::vector<BlockRead> blocks;
  std::string consistency;  // what the consistency check wrote at log level 1
};

struct FileRead {
  bool opened = false;
  int length, runId, runMode, fileId, firstEventId, firstEventTime, lastEventId, lastEventTime;
  int additionalInfo[2];
  std::vector<EventRead> events;
  bool endAfterLast = false;  // no event follows the last one read
};

BlockRead readBlock() {
  BlockRead b{};
  const EVENTBODY* body = actEventbodyP;
  b.length = getKovoEvbLength();
  b.eventNr = getKovoEvbEventNr();
  b.lsid = getKovoEvbLsId();
  b.hwType = getKovoEvbHardwareType();
  b.hwVersion = getKovoEvbHardwareVersion();
  b.headerLength = getKovoEvbHeaderLength();
  b.gpsSeconds = body->GPSseconds;
  b.gpsNanoseconds = getKovoEvbGPSnanoseconds();
  b.triggerFlag = getKovoEvbTriggerFlag();
  b.triggerPos = getKovoEvbTriggerPos();
  b.samplingFreq = getKovoEvbSamplingFreq();
  b.channelMask = getKovoEvbChannelMask();
  b.adcResolution = getKovoEvbADCresolution();
  b.tracelength = getKovoEvbTracelength();
  b.version = getKovoEvbVersion();
  b.infoSize = getKovoEvbInfoSize();
  b.adcSize = getKovoEvbAdcSize();
  const UINT16* info = getKovoEvbInfoADCbuffer();
  if (b.infoSize > 0) b.info.assign(info, info + b.infoSize);
  for (int n = 1; n <= 4; ++n) {
    if (!getKovoEvbChannelXPresent(n)) continue;
    b.signal[n - 1] = getKovoEvbSignalThresholdX(n);
    b.noise[n - 1] = getKovoEvbNoiseThresholdX(n);
    UINT16* samples = getKovoEvbChannelXData(n);
    if (samples == nullptr) continue;
    b.traces[n - 1] = std::vector<uint16_t>(samples, samples + b.tracelength);
    if (!getKovoEvbHardwareIsFrench()) std::free(samples);
  }
  b.triggers = {getKovoEvbIsSelfTriggered(),        getKovoEvbIsExternalElTrigger(),
                getKovoEvbIsCalibTrigger(),         getKovoEvbIsRandomTrigger(),
                getKovoEvbIsExternalT3Trigger(),    getKovoEvbIsExternalFDT3Trigger(),
                getKovoEvbIsExternalGuiT3Trigger(), getKovoEvbIsExternalSDT3Trigger()};
  return b;
}

EventRead readEvent() {
  EventRead e{};
  e.length = getKovoEventLength();
  e.runId = getKovoEventRunId();
  e.eventId = getKovoEventEventId();
  e.runEventId = getKovoEventRunningEventId();
  e.firstLsId = getKovoEventFirstLsId();
  e.seconds = actEvent.getEventGPSSeconds();
  e.nanoseconds = getKovoEventNanoSeconds();
  e.type = getKovoEventEventType();
  e.version = getKovoEventEventVersion();
  e.lsCount = getKovoEventLsCount();
  e.additionalInfo[0] = getKovoEventAdditionalInfo()[0];
  e.additionalInfo[1] = getKovoEventAdditionalInfo()[1];
  for (EVENTBODY* body = getKovoEventFirstLsData(); body != nullptr && e.blocks.size() < 200;
       body = getKovoEventNextLsData()) {
    e.blocks.push_back(readBlock());
  }
  return e;
}

// Reads the whole file through the reader; `consistency` also runs the check
// on every event and keeps its lines.
FileRead readFile(const std::string& path, bool consistency = false) {
  testsupport::ReaderCleanup cleanup;
  FileRead file;
  std::vector<std::string> checks;
  {
    CapturedOutput quiet;
    file.opened = openKovoEventFile(path.c_str());
    if (file.opened) {
      file.length = getKovoFileHeaderLength();
      file.runId = getKovoFileHeaderRunId();
      file.runMode = getKovoFileHeaderRunMode();
      file.fileId = getKovoFileHeaderFileId();
      file.firstEventId = getKovoFileHeaderFirstEventId();
      file.firstEventTime = getKovoFileHeaderFirstEventTime();
      file.lastEventId = getKovoFileHeaderLastEventId();
      file.lastEventTime = getKovoFileHeaderLastEventTime();
      file.additionalInfo[0] = getKovoFileHeaderAdditionalInfo()[0];
      file.additionalInfo[1] = getKovoFileHeaderAdditionalInfo()[1];
      bool have = getFirstKovoEvent() != nullptr && actEventRead;
      while (have) {
        file.events.push_back(readEvent());
        if (consistency) {
          testsupport::LogLevelScope level(1);
          CapturedOutput check;
          checkConsistency();
          file.events.back().consistency = check.out();
        }
        have = getNextKovoEvent() != nullptr;
      }
      file.endAfterLast = !actEventRead;
    }
  }
  return file;
}

// ---------------------------------------------------------------------------
// Descriptions to write.

uint32_t nextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Samples of `width` bits with the edges of that width at the front.
qw::Trace samples(size_t count, int width, uint32_t& state) {
  const uint32_t top = (1u << width) - 1;
  const uint16_t edges[] = {0, static_cast<uint16_t>(top), static_cast<uint16_t>(top / 2),
                            static_cast<uint16_t>(top / 2 + 1)};
  qw::Trace trace;
  for (size_t i = 0; i < count; ++i) {
    trace.push_back(i < 4 ? edges[i] : static_cast<uint16_t>(nextRandom(state) & top));
  }
  return trace;
}

int presentCount(uint16_t mask) {
  int count = 0;
  for (int bit = 0; bit < 4; ++bit) count += (mask >> bit) & 1;
  return count;
}

// A block of every field filled from `seed`; `versionWord` false asks for the
// old German or Dutch layout.
qw::StationSpec station(int hwType, int hwVersion, uint16_t mask, bool versionWord, uint32_t seed) {
  uint32_t state = seed;
  qw::StationSpec s;
  s.lsid = static_cast<uint8_t>(nextRandom(state));
  s.hwType = static_cast<uint8_t>(hwType);
  s.hwVersion = static_cast<uint8_t>(hwVersion);
  s.eventNr = static_cast<uint16_t>(nextRandom(state));
  s.gpsSeconds = nextRandom(state) * 251u;
  s.gpsNanoseconds = nextRandom(state) % 1000000000u;
  s.triggerFlag = static_cast<uint16_t>(nextRandom(state));
  s.triggerPos = static_cast<uint16_t>(nextRandom(state));
  s.samplingFreq = static_cast<uint16_t>(nextRandom(state));
  if (versionWord) {
    s.version = static_cast<uint16_t>(nextRandom(state) % 6);
  } else {
    s.version.reset();
  }
  s.channelMask = static_cast<uint16_t>(mask | ((nextRandom(state) & 0xF) << 4));
  const int width = hwType == LS_HWFR ? 16 : 12;
  // Totals of 12-bit samples must be multiples of 4; French ones need not.
  const size_t tracelength = hwType == LS_HWFR ? 1 + seed % 9 : 4 * (1 + seed % 3);
  for (int i = 0; i < presentCount(mask); ++i)
    s.traces.push_back(samples(tracelength, width, state));
  size_t infoWords = seed % 4;
  if (hwType == LS_HWDU) infoWords = versionWord ? 12 + seed % 3 : 12 - seed % 3;
  if (hwType == LS_HWNL) infoWords = versionWord ? 19 + seed % 3 : 19 - seed % 3;
  for (size_t i = 0; i < infoWords; ++i)
    s.infoWords.push_back(static_cast<uint16_t>(nextRandom(state)));
  return s;
}

std::vector<qw::Trace> tracesOf(const BlockRead& b) {
  std::vector<qw::Trace> found;
  for (const auto& trace : b.traces) {
    if (trace) found.push_back(*trace);
  }
  return found;
}

// Compares a block read back with its description, field by field.
void expectBlock(const qw::StationSpec& s, const BlockRead& b, const std::string& where) {
  SCOPED_TRACE(where);
  const bool versionWord = s.version.has_value() || s.hwType == LS_HWFR || s.hwType == LS_OSPA;
  size_t samplesTotal = 0;
  for (const qw::Trace& trace : s.traces) samplesTotal += trace.size();
  const size_t adcBytes = s.hwType == LS_HWFR ? 2 * samplesTotal : 3 * samplesTotal / 2;
  const size_t fixedWords = versionWord ? 15 : 14;
  EXPECT_EQ(b.length, fixedWords + s.infoWords.size() + adcBytes / 2);
  EXPECT_EQ(b.headerLength, fixedWords - 3 + s.infoWords.size());
  EXPECT_EQ(b.eventNr, s.eventNr);
  EXPECT_EQ(b.lsid, s.lsid);
  EXPECT_EQ(b.hwType, s.hwType);
  EXPECT_EQ(b.hwVersion, s.hwVersion);
  EXPECT_EQ(b.gpsSeconds, s.gpsSeconds);
  EXPECT_EQ(b.gpsNanoseconds, s.gpsNanoseconds);
  EXPECT_EQ(b.triggerFlag, s.triggerFlag);
  EXPECT_EQ(b.triggerPos, s.triggerPos);
  EXPECT_EQ(b.samplingFreq, s.samplingFreq);
  EXPECT_EQ(b.channelMask, s.channelMask);
  EXPECT_EQ(b.adcResolution, s.hwType == LS_HWFR ? 16 : 12);
  EXPECT_EQ(b.tracelength, s.traces.empty() ? 0 : s.traces[0].size());
  EXPECT_EQ(b.version, s.version.value_or(0));
  EXPECT_EQ(b.infoSize, static_cast<int>(s.infoWords.size()));
  EXPECT_EQ(b.info, s.infoWords);
  EXPECT_EQ(b.adcSize, static_cast<int>(adcBytes));
  EXPECT_EQ(tracesOf(b), s.traces);
}

// A path in the temporary directory, removed at the end of the test.
using TempFile = builder::TempPath;

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool mentionsError(const std::string& text) {
  return text.find("ERROR") != std::string::npos ||
         text.find("consistencyFailure") != std::string::npos;
}

// ---------------------------------------------------------------------------
// Round trips.

struct Layout {
  int hwType;
  bool versionWord;
};

class RoundTrip : public testing::TestWithParam<Layout> {};

// Every hardware version with every channel mask, one event per version,
// read back bit for bit and found consistent.
TEST_P(RoundTrip, EveryHardwareVersionAndChannelMask) {
  const Layout layout = GetParam();
  std::vector<qw::EventSpec> events;
  for (int hwVersion = 0; hwVersion <= 31; ++hwVersion) {
    qw::EventSpec event;
    event.eventId = 100 + hwVersion;
    event.runEventId = hwVersion;
    event.seconds = 1262304000 + hwVersion;
    event.nanoseconds = 1000 * hwVersion;
    event.eventType = static_cast<uint16_t>(hwVersion * 3);
    event.eventVersion = static_cast<uint16_t>(hwVersion % 3);
    event.additionalInfo = {-hwVersion, hwVersion << 20};
    // Dummy blocks have no channels: only the upper, non-channel bits vary.
    const uint16_t masks = layout.hwType == LS_OSPA ? 1 : 16;
    for (uint16_t mask = 0; mask < masks; ++mask) {
      event.stations.push_back(station(layout.hwType, hwVersion, mask, layout.versionWord,
                                       static_cast<uint32_t>(hwVersion * 16 + mask)));
    }
    events.push_back(event);
  }
  TempFile file;
  qw::FileHeaderSpec header;
  header.runId = 42;
  header.fileId = 7;
  const qw::Status status = qw::writeEventFile(file.path(), header, events);
  ASSERT_TRUE(status.ok) << status.message;

  const FileRead read = readFile(file.path(), true);
  ASSERT_TRUE(read.opened);
  EXPECT_EQ(read.length, 36);
  EXPECT_EQ(read.runId, 42);
  EXPECT_EQ(read.runMode, KOVO_NORMAL_RUN);
  EXPECT_EQ(read.fileId, 7);
  EXPECT_EQ(read.firstEventId, 100);
  EXPECT_EQ(read.firstEventTime, 1262304000);
  EXPECT_EQ(read.lastEventId, 131);
  EXPECT_EQ(read.lastEventTime, 1262304031);
  EXPECT_EQ(read.additionalInfo[0], 0);
  EXPECT_EQ(read.additionalInfo[1], 1);
  EXPECT_TRUE(read.endAfterLast);
  ASSERT_EQ(read.events.size(), events.size());
  for (size_t e = 0; e < events.size(); ++e) {
    const qw::EventSpec& spec = events[e];
    const EventRead& got = read.events[e];
    SCOPED_TRACE("hardware version " + std::to_string(e));
    int blockBytes = 0;
    for (const BlockRead& b : got.blocks) blockBytes += 2 * b.length;
    EXPECT_EQ(got.length, 44 + blockBytes);
    EXPECT_EQ(got.runId, spec.runId);
    EXPECT_EQ(got.eventId, spec.eventId);
    EXPECT_EQ(got.runEventId, spec.runEventId);
    EXPECT_EQ(got.firstLsId, spec.stations[0].lsid);
    EXPECT_EQ(got.seconds, spec.seconds);
    EXPECT_EQ(got.nanoseconds, spec.nanoseconds);
    EXPECT_EQ(got.type, spec.eventType);
    EXPECT_EQ(got.version, spec.eventVersion);
    EXPECT_EQ(got.additionalInfo[0], spec.additionalInfo[0]);
    EXPECT_EQ(got.additionalInfo[1], spec.additionalInfo[1]);
    EXPECT_EQ(got.lsCount, static_cast<int>(spec.stations.size()));
    EXPECT_FALSE(mentionsError(got.consistency)) << got.consistency;
    EXPECT_NE(got.consistency.find(
                  "checkConsistency calculated event length: " + std::to_string(got.length) +
                  ", given event length: " + std::to_string(got.length)),
              std::string::npos);
    ASSERT_EQ(got.blocks.size(), spec.stations.size());
    for (size_t i = 0; i < spec.stations.size(); ++i) {
      expectBlock(spec.stations[i], got.blocks[i], "block " + std::to_string(i));
    }
  }
}

std::string layoutName(const testing::TestParamInfo<Layout>& info) {
  const char* names[] = {"", "Dutch", "French", "German", "", "", "", "Dummy"};
  return std::string(names[info.param.hwType]) +
         (info.param.versionWord ? "WithVersionWord" : "Old");
}

INSTANTIATE_TEST_SUITE_P(Writer, RoundTrip,
                         testing::Values(Layout{LS_HWDU, true}, Layout{LS_HWDU, false},
                                         Layout{LS_HWNL, true}, Layout{LS_HWNL, false},
                                         Layout{LS_HWFR, true}, Layout{LS_OSPA, true}),
                         layoutName);

// Blocks of all kinds side by side in one event: each is read by its own
// layout, whatever its neighbours are.
TEST(WriterRoundTrip, MixedBlocksInOneEvent) {
  qw::EventSpec event;
  event.firstLsId = 999;
  event.stations = {station(LS_HWDU, 0, 0xF, false, 1), station(LS_HWFR, 2, 0x5, true, 2),
                    station(LS_HWNL, 2, 0x3, false, 3), station(LS_OSPA, 31, 0, true, 4),
                    station(LS_HWNL, 6, 0xA, true, 5),  station(LS_HWDU, 4, 0x1, true, 6)};
  TempFile file;
  ASSERT_TRUE(qw::writeEventFile(file.path(), {}, {event}).ok);
  const FileRead read = readFile(file.path(), true);
  ASSERT_EQ(read.events.size(), 1u);
  EXPECT_EQ(read.events[0].firstLsId, 999);
  EXPECT_FALSE(mentionsError(read.events[0].consistency)) << read.events[0].consistency;
  ASSERT_EQ(read.events[0].blocks.size(), event.stations.size());
  for (size_t i = 0; i < event.stations.size(); ++i) {
    expectBlock(event.stations[i], read.events[0].blocks[i], "block " + std::to_string(i));
  }
}

// An event without blocks, a file without events, and the header fields the
// caller sets itself.
TEST(WriterRoundTrip, EmptyEventsAndFiles) {
  TempFile withEmptyEvent;
  qw::EventSpec empty;
  empty.eventId = 5;
  empty.seconds = 77;
  qw::FileHeaderSpec header;
  header.runMode = 3;
  header.firstEventId = -7;
  header.lastEventTime = 12;
  header.additionalInfo = {9, -9};
  ASSERT_TRUE(qw::writeEventFile(withEmptyEvent.path(), header, {empty}).ok);
  const FileRead read = readFile(withEmptyEvent.path(), true);
  ASSERT_EQ(read.events.size(), 1u);
  EXPECT_EQ(read.runMode, 3);
  EXPECT_EQ(read.firstEventId, -7);
  EXPECT_EQ(read.firstEventTime, 77);
  EXPECT_EQ(read.lastEventId, 5);
  EXPECT_EQ(read.lastEventTime, 12);
  EXPECT_EQ(read.additionalInfo[0], 9);
  EXPECT_EQ(read.additionalInfo[1], -9);
  EXPECT_EQ(read.events[0].length, 44);
  EXPECT_EQ(read.events[0].lsCount, 0);
  EXPECT_EQ(read.events[0].firstLsId, 0);
  EXPECT_FALSE(mentionsError(read.events[0].consistency));

  TempFile withoutEvents;
  ASSERT_TRUE(qw::writeEventFile(withoutEvents.path(), {}, {}).ok);
  EXPECT_EQ(fileBytes(withoutEvents.path()).size(), 40u);
  const FileRead none = readFile(withoutEvents.path());
  EXPECT_TRUE(none.opened);
  EXPECT_TRUE(none.events.empty());
  EXPECT_EQ(none.firstEventId, -1);
  EXPECT_EQ(none.lastEventTime, -1);
}

// The most blocks an event can hold, and traces as long as a block allows.
TEST(WriterRoundTrip, LimitsOfAnEvent) {
  qw::EventSpec event;
  for (int i = 0; i < KOVO_MAX_STATIONS; ++i) {
    event.stations.push_back(station(LS_HWFR, 1, 0, true, static_cast<uint32_t>(i)));
  }
  qw::StationSpec longest;
  longest.hwType = LS_HWFR;
  longest.channelMask = 0x1;
  // 15 fixed words, no info words: 65520 samples fill 65535 words.
  longest.traces = {qw::Trace(65520, 0xBEEF)};
  event.stations.back() = longest;
  TempFile file;
  const qw::Status status = qw::writeEventFile(file.path(), {}, {event});
  ASSERT_TRUE(status.ok) << status.message;
  const FileRead read = readFile(file.path(), true);
  ASSERT_EQ(read.events.size(), 1u);
  ASSERT_EQ(read.events[0].blocks.size(), 200u);
  EXPECT_FALSE(mentionsError(read.events[0].consistency)) << read.events[0].consistency;
  EXPECT_EQ(read.events[0].blocks.back().length, 65535);
  expectBlock(longest, read.events[0].blocks.back(), "longest block");
}

// ---------------------------------------------------------------------------
// Bytes worked out by hand from the format description.

TEST(WriterBytes, GermanBlockWithVersionWord) {
  qw::StationSpec s;
  s.lsid = 0x16;
  s.hwType = LS_HWDU;
  s.hwVersion = 1;
  s.eventNr = 0x0102;
  s.gpsSeconds = 0x0A0B0C0D;
  s.gpsNanoseconds = 0x01020304;
  s.triggerFlag = 0x0010;
  s.triggerPos = 0x0203;
  s.samplingFreq = 0x0304;
  s.version = 5;
  s.channelMask = 0x1;
  s.traces = {{0x001, 0x803, 0x80F, 0xFFF}};
  qw::Bytes out;
  ASSERT_TRUE(qw::encodeStationBlock(s, out).ok);
  qw::Bytes expected = {
      30,   0,                             // length: 15 fixed + 12 info + 3 ADC words
      0x02, 0x01,                          // event_nr
      0x16, 0x0B,                          // LS_id: station 22, type 3, version 1
      24,   0,                             // header_length: 12 + 12 info words
      0x0D, 0x0C, 0x0B, 0x0A,              // GPSseconds
      0x04, 0x03, 0x02, 0x01,              // GPSnanoseconds
      0x10, 0x00, 0x03, 0x02, 0x04, 0x03,  // trigger_flag, trigger_pos, sampling_freq
      0x01, 0x00, 12,   0,    4,    0,     // channel_mask, ADC_resolution, tracelength
      5,    0};                            // version
  expected.insert(expected.end(), 24, 0);  // 12 info words, all zero
  // raw 0x801 0x003 0x00F 0x7FF -> words 0x3801 0x0F00 0x7FF0
  const qw::Bytes adc = {0x01, 0x38, 0x00, 0x0F, 0xF0, 0x7F};
  expected.insert(expected.end(), adc.begin(), adc.end());
  EXPECT_EQ(out, expected);
}

TEST(WriterBytes, OldDutchBlockWithThresholds) {
  qw::StationSpec s;
  s.lsid = 3;
  s.hwType = LS_HWNL;
  s.hwVersion = 2;
  s.version.reset();
  s.channelMask = 0x2;
  s.traces = {{0x234, 0x156, 0xABC, 0x000}};
  s.infoWords = {0x1111};
  s.signalThresholds[1] = 0x012C;
  s.noiseThresholds[1] = 0xFF80;
  qw::Bytes out;
  ASSERT_TRUE(qw::encodeStationBlock(s, out).ok);
  qw::Bytes expected = {
      14 + 17 + 3, 0,                         // length: 14 fixed, info up to word 16, 3 ADC words
      0,           0,   3, 0x11, 11 + 17, 0,  // event_nr, LS_id (type 1, version 2), header_length
      0,           0,   0, 0,    0,       0, 0,    0,  // GPS time
      0,           0,   0, 0,    0,       0, 0x02, 0,
      12,          0,   4, 0,                     // trigger words, mask, resolution, tracelength
      0x11,        0x11};                         // info word 0
  expected.insert(expected.end(), 2 * 11, 0);     // info words 1 to 11
  expected.insert(expected.end(), {0x01, 0x2C});  // word 12: channel 2 signal, big-endian
  expected.insert(expected.end(), 2 * 3, 0);      // words 13 to 15
  expected.insert(expected.end(), {0xFF, 0x80});  // word 16: channel 2 noise
  expected.insert(expected.end(), {0x23, 0x41, 0x56, 0xAB, 0xC0, 0x00});  // big-endian pairs
  EXPECT_EQ(out, expected);
}

TEST(WriterBytes, EventHeaderAndFileHeader) {
  qw::EventSpec event;
  event.runId = 0x01020304;
  event.eventId = -2;
  event.runEventId = 3;
  event.seconds = 4;
  event.nanoseconds = 5;
  event.eventType = 0x0028;
  event.eventVersion = 1;
  event.additionalInfo = {6, 7};
  qw::Bytes out;
  ASSERT_TRUE(qw::encodeEvent(event, out).ok);
  const qw::Bytes expected = {44, 0, 0, 0, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0,    0,
                              0,  0, 0, 0, 0, 4, 0, 0, 0,    5,    0,    0,    0, 0x28, 0,
                              1,  0, 6, 0, 0, 0, 7, 0, 0,    0,    0,    0,    0, 0};
  EXPECT_EQ(out, expected);

  qw::FileHeaderSpec header;
  header.runId = 9;
  header.lastEventId = 8;
  qw::Bytes headerBytes;
  ASSERT_TRUE(qw::encodeFileHeader(header, headerBytes).ok);
  const qw::Bytes expectedHeader = {36,   0,    0,    0,    9, 0, 0,    0,    1,    0,
                                    0,    0,    1,    0,    0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 8, 0, 0,    0,    0xFF, 0xFF,
                                    0xFF, 0xFF, 0,    0,    0, 0, 1,    0,    0,    0};
  EXPECT_EQ(headerBytes, expectedHeader);
}

// ---------------------------------------------------------------------------
// Fields placed in the info block, and trigger kinds.

// A block with one present channel per threshold wanted and nothing else.
qw::StationSpec plainBlock(int hwType, int hwVersion, uint16_t mask) {
  qw::StationSpec s;
  s.hwType = static_cast<uint8_t>(hwType);
  s.hwVersion = static_cast<uint8_t>(hwVersion);
  s.channelMask = mask;
  uint32_t state = 1;
  if (hwType != LS_OSPA) {
    for (int i = 0; i < presentCount(mask); ++i) {
      s.traces.push_back(samples(4, hwType == LS_HWFR ? 16 : 12, state));
    }
  }
  return s;
}

BlockRead writeAndRead(const qw::StationSpec& s) {
  qw::EventSpec event;
  event.stations = {s};
  TempFile file;
  const qw::Status status = qw::writeEventFile(file.path(), {}, {event});
  EXPECT_TRUE(status.ok) << status.message;
  const FileRead read = readFile(file.path(), true);
  if (read.events.size() != 1 || read.events[0].blocks.size() != 1) {
    ADD_FAILURE() << "the event did not read back";
    return BlockRead{};
  }
  EXPECT_FALSE(mentionsError(read.events[0].consistency)) << read.events[0].consistency;
  return read.events[0].blocks[0];
}

TEST(WriterInfoBlock, ThresholdsReadBackPerHardwareType) {
  {
    SCOPED_TRACE("Dutch, all four channels, big-endian words");
    qw::StationSpec s = plainBlock(LS_HWNL, 5, 0xF);
    s.infoWords = {0xAAAA, 0xBBBB};
    s.signalThresholds = {0x012C, 0xFF00, 0x0001, 0x7FFF};
    s.noiseThresholds = {0x0102, 0x0000, 0xFFFE, 0x8000};
    const BlockRead b = writeAndRead(s);
    EXPECT_EQ(b.signal, (std::array<UINT16, 4>{0x012C, 0xFF00, 0x0001, 0x7FFF}));
    EXPECT_EQ(b.noise, (std::array<UINT16, 4>{0x0102, 0x0000, 0xFFFE, 0x8000}));
    ASSERT_EQ(b.info.size(), 19u);  // padded to carry the version word
    EXPECT_EQ(b.info[0], 0xAAAA);
    EXPECT_EQ(b.info[1], 0xBBBB);
    EXPECT_EQ(b.info[2], 0);
  }
  {
    SCOPED_TRACE("German, channels 1 and 2");
    qw::StationSpec s = plainBlock(LS_HWDU, 3, 0x3);
    s.signalThresholds[0] = 0x0100;
    s.signalThresholds[1] = 0xFFFE;
    const BlockRead b = writeAndRead(s);
    EXPECT_EQ(b.signal[0], 0x0100);
    EXPECT_EQ(b.signal[1], 0xFFFE);
    EXPECT_EQ(b.info.size(), 12u);
  }
  {
    SCOPED_TRACE("French, low 12 bits beside the LNA flags and other bits");
    qw::StationSpec s = plainBlock(LS_HWFR, 1, 0x3);
    s.infoWords.assign(12, 0x7FFF);
    s.signalThresholds[0] = 0x123;
    s.signalThresholds[1] = 0xFFF;
    s.lna1On = true;
    s.lna2On = false;
    const BlockRead b = writeAndRead(s);
    EXPECT_EQ(b.signal[0], 0x123);
    EXPECT_EQ(b.signal[1], 0xFFF);
    ASSERT_EQ(b.info.size(), 12u);
    EXPECT_EQ(b.info[10], 0xF123);  // LNA 1 on, bits 12-14 kept
    EXPECT_EQ(b.info[11], 0x7FFF);  // LNA 2 off
    EXPECT_EQ(b.info[9], 0x7FFF);
  }
}

struct TriggerCase {
  std::string name;
  int hwType;
  int hwVersion;
  std::vector<qw::TriggerKind> kinds;
  Triggers expected;  // self, externalEl, calib, random, externalT3, fd, gui, sd
};

class WriterTriggers : public testing::TestWithParam<TriggerCase> {};

TEST_P(WriterTriggers, KindsReadBackAsWritten) {
  const TriggerCase& c = GetParam();
  qw::StationSpec s = plainBlock(c.hwType, c.hwVersion, 0x1);
  s.triggerKinds = c.kinds;
  const BlockRead b = writeAndRead(s);
  const Triggers& e = c.expected;
  EXPECT_EQ(b.triggers.self, e.self);
  EXPECT_EQ(b.triggers.externalEl, e.externalEl);
  EXPECT_EQ(b.triggers.calib, e.calib);
  EXPECT_EQ(b.triggers.random, e.random);
  EXPECT_EQ(b.triggers.externalT3, e.externalT3);
  EXPECT_EQ(b.triggers.fd, e.fd);
  EXPECT_EQ(b.triggers.gui, e.gui);
  EXPECT_EQ(b.triggers.sd, e.sd);
}

using K = qw::TriggerKind;
INSTANTIATE_TEST_SUITE_P(
    Writer, WriterTriggers,
    testing::Values(TriggerCase{"GermanNone", LS_HWDU, 1, {}, {}},
                    TriggerCase{"GermanSelfAndRandom",
                                LS_HWDU,
                                1,
                                {K::Self, K::Random},
                                {true, false, false, true, false, false, false, false}},
                    TriggerCase{"GermanExternalEl",
                                LS_HWDU,
                                2,
                                {K::ExternalEl},
                                {false, true, false, false, false, false, false, false}},
                    // Version 0 counts bit 4 as an external T3 request as well.
                    TriggerCase{"GermanVersion0ExternalEl",
                                LS_HWDU,
                                0,
                                {K::ExternalEl},
                                {false, true, false, false, true, false, false, false}},
                    TriggerCase{"GermanT3",
                                LS_HWDU,
                                1,
                                {K::ExternalT3},
                                {false, false, false, false, true, false, false, false}},
                    TriggerCase{"GermanSD",
                                LS_HWDU,
                                1,
                                {K::ExternalSDT3},
                                {false, false, false, false, true, false, false, true}},
                    TriggerCase{"GermanFD",
                                LS_HWDU,
                                0,
                                {K::ExternalFDT3},
                                {false, false, false, false, true, true, true, false}},
                    TriggerCase{"DutchSelfVersion5",
                                LS_HWNL,
                                5,
                                {K::Self},
                                {true, false, false, false, false, false, false, false}},
                    TriggerCase{"DutchSelfVersion6",
                                LS_HWNL,
                                6,
                                {K::Self},
                                {true, false, false, false, false, false, false, false}},
                    TriggerCase{"DutchOthers",
                                LS_HWNL,
                                3,
                                {K::ExternalEl, K::Calib, K::Random},
                                {false, true, true, true, false, false, false, false}},
                    TriggerCase{"FrenchSelf",
                                LS_HWFR,
                                1,
                                {K::Self},
                                {true, false, false, false, false, false, false, false}},
                    TriggerCase{"FrenchExternalEl",
                                LS_HWFR,
                                1,
                                {K::ExternalEl},
                                {false, true, false, false, false, false, false, false}},
                    TriggerCase{"FrenchCalib",
                                LS_HWFR,
                                1,
                                {K::Calib},
                                {false, false, true, false, false, false, false, false}}),
    [](const testing::TestParamInfo<TriggerCase>& info) { return info.param.name; });

TEST(WriterTriggerFlag, KindsAddToTheRawBits) {
  qw::StationSpec s = plainBlock(LS_HWDU, 1, 0x1);
  s.triggerFlag = 0x8000;
  s.triggerKinds = {qw::TriggerKind::ExternalT3, qw::TriggerKind::Self};
  uint16_t flag = 0;
  ASSERT_TRUE(qw::stationTriggerFlag(s, flag).ok);
  EXPECT_EQ(flag, 0x8201);
}

// ---------------------------------------------------------------------------
// Refusals: nothing is appended, and the message says why.

struct RefusalCase {
  std::string name;
  qw::StationSpec station;
  std::string message;
};

qw::StationSpec with(qw::StationSpec s, void (*change)(qw::StationSpec&)) {
  change(s);
  return s;
}

class WriterRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(WriterRefuses, StationAndAppendsNothing) {
  const RefusalCase& c = GetParam();
  qw::Bytes out = {1, 2, 3};
  const qw::Status status = qw::encodeStationBlock(c.station, out);
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.message, c.message);
  EXPECT_EQ(out, (qw::Bytes{1, 2, 3}));
}

const qw::StationSpec kGerman = plainBlock(LS_HWDU, 1, 0x1);
const qw::StationSpec kDutch = plainBlock(LS_HWNL, 3, 0x1);
const qw::StationSpec kFrench = plainBlock(LS_HWFR, 1, 0x1);
const qw::StationSpec kDummy = plainBlock(LS_OSPA, 0, 0);

INSTANTIATE_TEST_SUITE_P(
    Writer, WriterRefuses,
    testing::Values(
        RefusalCase{"UnknownType", with(kGerman, [](qw::StationSpec& s) { s.hwType = 5; }),
                    "hardware type 5 is unknown; blocks are Dutch (1), French (2), German (3) "
                    "or dummy (7)"},
        RefusalCase{"HardwareVersion", with(kGerman, [](qw::StationSpec& s) { s.hwVersion = 32; }),
                    "hardware version 32 does not fit in 5 bits"},
        RefusalCase{"MaskAndTraces",
                    with(kGerman, [](qw::StationSpec& s) { s.channelMask = 0x13; }),
                    "channel mask 0x13 names 2 channels, but 1 traces are given"},
        RefusalCase{"DummyWithChannels",
                    with(kDummy, [](qw::StationSpec& s) { s.channelMask = 0x8; }),
                    "dummy blocks carry no ADC data, but channel mask 0x8 names channels"},
        RefusalCase{"UnequalTraces",
                    with(kFrench,
                         [](qw::StationSpec& s) {
                           s.channelMask = 0x3;
                           s.traces = {{1, 2, 3}, {1, 2}};
                         }),
                    "the traces of a block differ in length (3 and 2 samples)"},
        RefusalCase{"TraceTooLong",
                    with(kFrench, [](qw::StationSpec& s) { s.traces = {qw::Trace(65536, 0)}; }),
                    "a trace of 65536 samples is longer than the 65535 a block can describe"},
        RefusalCase{"BlockTooLong",
                    with(kFrench, [](qw::StationSpec& s) { s.traces = {qw::Trace(65521, 0)}; }),
                    "the block needs 65536 words, more than the 65535 its length can hold"},
        RefusalCase{"WideGermanSample",
                    with(kGerman, [](qw::StationSpec& s) { s.traces[0][2] = 0x1000; }),
                    "German sample 0x1000 is wider than 12 bits"},
        RefusalCase{"PartialWord",
                    with(kDutch,
                         [](qw::StationSpec& s) {
                           s.channelMask = 0x3;
                           s.traces = {{1, 2, 3}, {4, 5, 6}};
                         }),
                    "6 12-bit samples do not fill whole words; the samples of all channels "
                    "together must be a multiple of 4"},
        RefusalCase{"GermanCalib",
                    with(kGerman, [](qw::StationSpec& s) { s.triggerKinds = {K::Calib}; }),
                    "German blocks have no calibration trigger"},
        RefusalCase{"DutchT3",
                    with(kDutch, [](qw::StationSpec& s) { s.triggerKinds = {K::ExternalT3}; }),
                    "Dutch blocks have no external T3 trigger"},
        RefusalCase{"FrenchRandom",
                    with(kFrench, [](qw::StationSpec& s) { s.triggerKinds = {K::Random}; }),
                    "French blocks have no random trigger"},
        RefusalCase{"DummySelf",
                    with(kDummy, [](qw::StationSpec& s) { s.triggerKinds = {K::Self}; }),
                    "dummy blocks have no self trigger"},
        RefusalCase{"GermanThirdThreshold",
                    with(kGerman, [](qw::StationSpec& s) { s.signalThresholds[2] = 1; }),
                    "German blocks have no signal threshold for channel 3"},
        RefusalCase{"FrenchNoise",
                    with(kFrench, [](qw::StationSpec& s) { s.noiseThresholds[0] = 1; }),
                    "French blocks have no noise threshold (channel 1)"},
        RefusalCase{"DummyThreshold",
                    with(kDummy, [](qw::StationSpec& s) { s.signalThresholds[0] = 1; }),
                    "dummy blocks have no signal threshold for channel 1"},
        RefusalCase{"WideFrenchThreshold",
                    with(kFrench, [](qw::StationSpec& s) { s.signalThresholds[1] = 0x1000; }),
                    "French signal threshold of channel 2 is 0x1000, wider than its 12 bits"},
        RefusalCase{"GermanLna", with(kGerman, [](qw::StationSpec& s) { s.lna2On = false; }),
                    "German blocks have no LNA flags"},
        RefusalCase{"FrenchExternalElWithoutLna",
                    with(kFrench,
                         [](qw::StationSpec& s) {
                           s.triggerKinds = {K::ExternalEl};
                           s.lna1On = false;
                           s.lna2On = false;
                         }),
                    "a French external electronic trigger needs an LNA switched on"},
        RefusalCase{"FrenchCalibWithLna",
                    with(kFrench,
                         [](qw::StationSpec& s) {
                           s.triggerKinds = {K::Calib};
                           s.lna2On = true;
                         }),
                    "a French calibration trigger needs both LNAs switched off"},
        RefusalCase{"FrenchBothKinds",
                    with(kFrench,
                         [](qw::StationSpec& s) {
                           s.triggerKinds = {K::Calib, K::ExternalEl};
                         }),
                    "French external electronic and calibration triggers exclude each other"},
        RefusalCase{"OldGermanLongInfo",
                    with(kGerman,
                         [](qw::StationSpec& s) {
                           s.version.reset();
                           s.infoWords.assign(13, 0);
                         }),
                    "German blocks without a version word hold at most 12 info words, not 13"},
        RefusalCase{"OldDutchThresholdsFit",
                    with(kDutch,
                         [](qw::StationSpec& s) {
                           s.version.reset();
                           s.infoWords.assign(20, 0);
                           s.noiseThresholds[0] = 1;
                         }),
                    "Dutch blocks without a version word hold at most 19 info words, not 20"},
        RefusalCase{"SpecialGermanBlock",
                    with(kGerman,
                         [](qw::StationSpec& s) {
                           s.lsid = 22;
                           s.version.reset();
                           s.channelMask = 0;
                           s.traces.clear();
                           s.infoWords = {0, 0};
                         }),
                    "a German block of station 22, hardware version 1 and length 16 would be "
                    "read as the special block of test software; give it more info words"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(WriterRefusesEvent, TooManyBlocksAndTheUnsetTypeWord) {
  qw::EventSpec event;
  event.stations.assign(201, kDummy);
  qw::Bytes out;
  qw::Status status = qw::encodeEvent(event, out);
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.message, "an event holds at most 200 station blocks, not 201");
  EXPECT_TRUE(out.empty());

  event.stations.clear();
  event.eventType = 0xFFFF;
  event.eventVersion = 0xFFFF;
  status = qw::encodeEvent(event, out);
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.message,
            "event type and version 0xffff together form the word of an unset header, which "
            "reads back as type 0 and version 0");
  EXPECT_TRUE(out.empty());

  event.eventVersion = 1;  // half of the word at 0xFFFF is a stored type
  EXPECT_TRUE(qw::encodeEvent(event, out).ok);
}

TEST(WriterRefusesEvent, NamesTheBlock) {
  qw::EventSpec event;
  event.stations = {kGerman, with(kFrench, [](qw::StationSpec& s) {
                      s.lsid = 9;
                      s.hwType = 0;
                    })};
  qw::Bytes out;
  const qw::Status status = qw::encodeEvent(event, out);
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.message,
            "station block 1 (LSID 9): hardware type 0 is unknown; blocks are Dutch (1), French "
            "(2), German (3) or dummy (7)");
  EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------------------------
// The file writer's own errors.

TEST(FileWriter, RefusedEventLeavesTheFileAsItWas) {
  TempFile file;
  qw::FileWriter writer;
  ASSERT_TRUE(writer.open(file.path()).ok);
  qw::EventSpec good;
  good.eventId = 1;
  good.stations = {kGerman};
  ASSERT_TRUE(writer.writeEvent(good).ok);
  qw::EventSpec bad = good;
  bad.eventId = 2;
  bad.stations[0].hwVersion = 40;
  const qw::Status refused = writer.writeEvent(bad);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message,
            "event 1 (event_id 2): station block 0 (LSID 1): hardware version 40 does not fit in "
            "5 bits");
  good.eventId = 3;
  ASSERT_TRUE(writer.writeEvent(good).ok);
  EXPECT_EQ(writer.eventsWritten(), 2);
  ASSERT_TRUE(writer.close().ok);
  EXPECT_FALSE(writer.isOpen());

  const FileRead read = readFile(file.path());
  ASSERT_EQ(read.events.size(), 2u);
  EXPECT_EQ(read.events[0].eventId, 1);
  EXPECT_EQ(read.events[1].eventId, 3);
  EXPECT_EQ(read.lastEventId, 3);
  EXPECT_TRUE(read.endAfterLast);
}

TEST(FileWriter, StateErrors) {
  qw::FileWriter writer;
  EXPECT_EQ(writer.writeEvent({}).message, "no file is open");
  EXPECT_EQ(writer.close().message, "no file is open");

  const qw::Status missing = writer.open("/nonexistent-quarvel-dir/file");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.message,
            "cannot create /nonexistent-quarvel-dir/file: No such file or directory");
  EXPECT_FALSE(writer.isOpen());

  TempFile file;
  ASSERT_TRUE(writer.open(file.path()).ok);
  const qw::Status again = writer.open(file.path());
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.message, "a file is already open: " + file.path());
  EXPECT_TRUE(writer.isOpen());
  EXPECT_TRUE(writer.close().ok);
}

// A device that takes no data: the failed write is reported, later events are
// refused, and the close says the file is incomplete.
TEST(FileWriter, WriteFailures) {
  qw::FileWriter writer;
  ASSERT_TRUE(writer.open("/dev/full").ok);
  qw::EventSpec big;
  qw::StationSpec s = kFrench;
  s.traces = {qw::Trace(60000, 1)};  // larger than any stdio buffer
  big.stations = {s};
  const qw::Status failed = writer.writeEvent(big);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.message, "cannot write to /dev/full: No space left on device");
  EXPECT_EQ(writer.writeEvent({}).message, "an earlier write to /dev/full failed");
  EXPECT_EQ(writer.eventsWritten(), 0);
  EXPECT_EQ(writer.close().message, "an earlier write to /dev/full failed; the file is incomplete");

  // Data that stay in the stdio buffer fail at the close.
  ASSERT_TRUE(writer.open("/dev/full").ok);
  const qw::Status closed = writer.close();
  EXPECT_FALSE(closed.ok);
  EXPECT_EQ(closed.message, "cannot write to /dev/full: No space left on device");
  EXPECT_FALSE(writer.isOpen());
}

TEST(FileWriter, MovedWriterKeepsTheFile) {
  TempFile file;
  qw::FileWriter first;
  ASSERT_TRUE(first.open(file.path()).ok);
  qw::FileWriter second(std::move(first));
  EXPECT_FALSE(first.isOpen());
  ASSERT_TRUE(second.writeEvent({}).ok);
  EXPECT_TRUE(second.close().ok);
  EXPECT_EQ(fileBytes(file.path()).size(), 40u + 44u);
}

// ---------------------------------------------------------------------------
// Memory running out at every allocation in turn: a refusal, never an
// exception, and nothing appended or written.

TEST(WriterOutOfMemory, EveryAllocationOfAnEvent) {
  qw::EventSpec event;
  event.stations = {plainBlock(LS_HWDU, 0, 0xF), plainBlock(LS_HWNL, 2, 0x3),
                    plainBlock(LS_HWFR, 1, 0x1)};
  event.stations[2].lna1On = true;
  qw::Bytes reference;
  ASSERT_TRUE(qw::encodeEvent(event, reference).ok);
  bool succeeded = false;
  for (long n = 1; n < 1000 && !succeeded; ++n) {
    qw::Bytes out = {7};
    out.reserve(1);
    failingNew = n;
    const qw::Status status = qw::encodeEvent(event, out);
    const bool failed = failingNew == 0;
    failingNew = 0;
    if (!failed) {
      EXPECT_TRUE(status.ok) << status.message;
      out.erase(out.begin());
      EXPECT_EQ(out, reference);
      succeeded = true;
      break;
    }
    EXPECT_FALSE(status.ok) << "allocation " << n;
    EXPECT_EQ(status.message, "out of memory");
    EXPECT_EQ(out, qw::Bytes{7});
  }
  EXPECT_TRUE(succeeded);
}

TEST(WriterOutOfMemory, FileWriterAppendsNothing) {
  TempFile file;
  qw::FileWriter writer;
  ASSERT_TRUE(writer.open(file.path()).ok);
  qw::EventSpec event;
  event.stations = {plainBlock(LS_HWFR, 1, 0x3)};
  failingNew = 1;
  const qw::Status status = writer.writeEvent(event);
  failingNew = 0;
  EXPECT_EQ(status.message, "event 0 (event_id 1): out of memory");
  EXPECT_EQ(writer.eventsWritten(), 0);
  ASSERT_TRUE(writer.close().ok);
  EXPECT_EQ(fileBytes(file.path()).size(), 40u);
}

}  // namespace
