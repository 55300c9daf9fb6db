/*
 * Creates scratch directories and builds small event runs with fixed values, which it can also
 * write to disk. The event list from knownEvents is the base: twinBlockEvents extends a copy of
 * it, blockAlone narrows a list to a single block, and writeRun encodes a list behind the header
 * from knownHeader. The builders return fresh values, so a test can change what it gets without
 * touching another test's data. Run id 42 is set both in the header and in the events, so the two
 * have to be changed together.
 */
#include "tests/tools/cli_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace clitest {

using quarvel::writer::EventSpec;
using quarvel::writer::StationSpec;
using quarvel::writer::Trace;
using quarvel::writer::TriggerKind;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so the
  // pattern must be a writable string, and it holds the real name only after the call.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quarvel-cli-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  dir_ = pattern;
}

TempDir::~TempDir() {
  // The overload taking an error_code reports a failed removal there instead of throwing out of
  // the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TempDir::path(const std::string& name) const { return dir_ + "/" + name; }

Trace germanChannel1() { return {2048, 2050, 2100, 3000, 1000, 2047, 0, 4095}; }
Trace germanChannel2() { return {1, 2, 3, 4, 5, 6, 7, 8}; }
// 16383 is the largest 14-bit value, above the 4095 at which the German samples stop.
Trace frenchChannel2() { return {8000, 8100, 16383, 0}; }

std::vector<EventSpec> knownEvents() {
  StationSpec german;
  german.lsid = 3;
  german.hwType = LS_HWDU;
  german.hwVersion = 2;
  german.gpsSeconds = 1300000000;
  german.gpsNanoseconds = 700;
  german.triggerKinds = {TriggerKind::Self};
  german.triggerPos = 3;
  german.samplingFreq = 80;
  // Traces are packed, one per set bit, while thresholds are indexed by channel. Mask 0x3
  // therefore goes with two traces, and the French mask 0x2 with a single trace whose threshold
  // still sits at index 1.
  german.channelMask = 0x3;
  german.traces = {germanChannel1(), germanChannel2()};
  german.signalThresholds[0] = 300;
  german.signalThresholds[1] = 310;

  StationSpec dutch;
  dutch.lsid = 7;
  dutch.hwType = LS_HWNL;
  dutch.hwVersion = 3;
  dutch.gpsSeconds = 1300000000;
  dutch.gpsNanoseconds = 900;
  dutch.triggerKinds = {TriggerKind::Self};
  dutch.samplingFreq = 200;
  dutch.channelMask = 0x1;
  dutch.traces = {{100, 200, 300, 4000}};
  dutch.signalThresholds[0] = 400;
  dutch.noiseThresholds[0] = 40;

  StationSpec french;
  french.lsid = 12;
  french.hwType = LS_HWFR;
  french.hwVersion = 1;
  french.gpsSeconds = 1300000002;
  french.triggerKinds = {TriggerKind::Self};
  french.samplingFreq = 180;
  french.channelMask = 0x2;
  french.traces = {frenchChannel2()};
  french.signalThresholds[1] = 200;

  StationSpec dummy;
  dummy.lsid = 30;
  dummy.hwType = LS_OSPA;
  dummy.gpsSeconds = 1300000002;

  // Copied after the German block is complete, so it keeps the traces, thresholds and 700 ns and
  // differs only in second and trigger.
  StationSpec germanRandom = german;
  germanRandom.gpsSeconds = 1300000005;
  germanRandom.triggerKinds = {TriggerKind::Random};

  EventSpec first;
  first.runId = 42;
  first.eventId = 101;
  first.runEventId = 1;
  first.seconds = 1300000000;
  first.nanoseconds = 500;
  first.eventType = quarvel::writer::kEventSelfTriggered;
  first.stations = {german, dutch};

  // Copying the first event carries over the run id; the fields that differ, stations included,
  // are then replaced.
  EventSpec second = first;
  second.eventId = 102;
  second.runEventId = 2;
  second.seconds = 1300000002;
  second.nanoseconds = 0;
  second.eventType = quarvel::writer::kEventExternalT3Trigger;
  second.stations = {french, dummy};

  EventSpec third = first;
  third.eventId = 103;
  third.runEventId = 3;
  third.seconds = 1300000005;
  third.nanoseconds = 0;
  third.eventType = quarvel::writer::kEventRandomTrigger;
  third.stations = {germanRandom};
  return {first, second, third};
}

std::vector<EventSpec> twinBlockEvents() {
  std::vector<EventSpec> events = knownEvents();
  // A copy by value, so the push_back below cannot invalidate it. It keeps station id 3 but is
  // stamped 950 ns, after the first German block (700) and the Dutch one (900), and ends up at
  // position 2.
  StationSpec again = events[0].stations[0];
  again.gpsNanoseconds = 950;
  again.traces = {{10, 20, 30, 40, 50, 60, 70, 80}, {4095, 0, 4095, 0, 9, 8, 7, 6}};
  events[0].stations.push_back(again);
  return events;
}

EventSpec blockAlone(const std::vector<EventSpec>& events, size_t position) {
  EventSpec alone = events[0];
  // The list must not be empty, since events[0] is unchecked; a position past the last block makes
  // at() throw std::out_of_range.
  alone.stations = {events[0].stations.at(position)};
  return alone;
}

quarvel::writer::FileHeaderSpec knownHeader() {
  quarvel::writer::FileHeaderSpec header;
  header.runId = 42;
  header.fileId = 3;
  return header;
}

void writeRun(const std::string& path, const std::vector<EventSpec>& events) {
  const quarvel::writer::Status status =
      quarvel::writer::writeEventFile(path, knownHeader(), events);
  // ASSERT_TRUE needs a function returning void; on failure it records a fatal failure and returns
  // to the caller.
  ASSERT_TRUE(status.ok) << status.message;
}

void writeKnownRun(const std::string& path) { writeRun(path, knownEvents()); }

std::string extractionHeader() {
  std::string bytes;
  // Ten words make 40 bytes, and the leading 36 counts those after the length word itself.
  const int32_t fields[10] = {36, -1, -1, -1, -1, -1, -1, -1, 0, 1};
  for (int32_t field : fields) {
    for (int shift = 0; shift < 32; shift += 8) {
      // Writes the lowest byte first whatever the host's byte order: 36 becomes 24 00 00 00 in
      // hex. The cast to unsigned makes the shift of -1 yield plain FF bytes.
      bytes += static_cast<char>((static_cast<uint32_t>(field) >> shift) & 0xFF);
    }
  }
  return bytes;
}

int32_t encodedLength(const EventSpec& event) {
  quarvel::writer::Bytes bytes;
  // EXPECT_TRUE rather than ASSERT_TRUE, because this function returns a value; after a failure
  // the test goes on with whatever size the buffer has.
  EXPECT_TRUE(quarvel::writer::encodeEvent(event, bytes).ok);
  return static_cast<int32_t>(bytes.size());
}

}  // namespace clitest
