/*
 * Builds one intact run in memory and derives from it a set of damaged copies, each with the ids
 * of the events that should survive. eventOf computes an event from its id alone, layout encodes
 * them all and records where each begins, and apply edits a copy of those bytes while working out
 * which events the edits touch. Nothing is random, so separate calls yield the same bytes and
 * intactEvent can be compared with what is recovered from a damaged run. Offsets in the changes
 * always refer to the intact layout.
 */
#include "tests/tools/damaged_runs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "writer/writer.h"

namespace clitest {

namespace {

using namespace quarvel::writer;

// Event `id` of the intact run: one to four blocks, cycling through German,
// Dutch, French and dummy hardware, with traces of a few lengths.
EventSpec eventOf(int32_t id) {
  EventSpec event;
  event.runId = 42;
  event.eventId = id;
  event.runEventId = id;
  event.seconds = 1300000000 + 3 * id;
  event.nanoseconds = 1000 * id;
  event.eventType = kEventSelfTriggered;
  // Event 5 has 1 + 5 % 4 = 2 blocks: station 36, Dutch, with 16 samples per trace, then station
  // 39, French, with 32. As there are at most four blocks, no hardware type or station id repeats
  // within an event.
  const int blocks = 1 + id % 4;
  for (int b = 0; b < blocks; ++b) {
    StationSpec station;
    station.lsid = static_cast<uint8_t>(1 + (id * 7 + b * 3) % 60);
    station.gpsSeconds = static_cast<uint32_t>(event.seconds);
    station.gpsNanoseconds = static_cast<uint32_t>(event.nanoseconds);
    station.triggerKinds = {TriggerKind::Self};
    // Gives 16, 32, 48, 64 or 80 samples.
    const size_t length = 16 * static_cast<size_t>(1 + (id + b) % 5);
    auto trace = [&](int channel) {
      Trace samples(length);
      for (size_t i = 0; i < length; ++i) {
        // The mask keeps samples within 0 to 4095, and the channel term makes the two German
        // traces differ. In event 5 channel 1 starts 60, 97.
        samples[i] = static_cast<uint16_t>((i * 37 + id * 11 + channel * 5) & 0xFFF);
      }
      return samples;
    };
    switch ((id + b) % 4) {
      case 0:
        station.hwType = LS_HWDU;
        station.hwVersion = 2;
        station.samplingFreq = 80;
        station.channelMask = 0x3;
        station.traces = {trace(1), trace(2)};
        break;
      case 1:
        station.hwType = LS_HWNL;
        station.hwVersion = 3;
        station.samplingFreq = 200;
        station.channelMask = 0x1;
        station.traces = {trace(1)};
        break;
      case 2:
        station.hwType = LS_HWFR;
        station.hwVersion = 1;
        station.samplingFreq = 180;
        station.channelMask = 0x2;
        station.traces = {trace(2)};
        break;
      default:
        station.hwType = LS_OSPA;
        // A dummy block carries no traces, so the self trigger set above is taken away as well.
        station.triggerKinds.clear();
        break;
    }
    event.stations.push_back(station);
  }
  return event;
}

struct Layout {
  std::vector<uint8_t> bytes;
  // One entry more than there are events, so event id occupies starts[id - 1] up to, not
  // including, starts[id], for the last event too.
  std::vector<size_t> starts;  // of each event, then the end of the file
};

Layout layout() {
  Layout made;
  FileHeaderSpec header;
  header.runId = 42;
  header.firstEventId = 1;
  header.lastEventId = kDamagedRunEvents;
  header.firstEventTime = eventOf(1).seconds;
  header.lastEventTime = eventOf(kDamagedRunEvents).seconds;
  // The header is encoded first, so starts[0] is the offset just behind it. An encoding failure
  // ends the program, since every expectation here is computed from this layout.
  if (!encodeFileHeader(header, made.bytes)) std::abort();
  for (int32_t id = 1; id <= kDamagedRunEvents; ++id) {
    made.starts.push_back(made.bytes.size());
    Bytes event;
    const Status status = encodeEvent(eventOf(id), event);
    if (!status) {
      std::fprintf(stderr, "damaged runs: event %d: %s\n", id, status.message.c_str());
      std::abort();
    }
    made.bytes.insert(made.bytes.end(), event.begin(), event.end());
  }
  made.starts.push_back(made.bytes.size());
  return made;
}

// One change to the bytes: [at, at + removed) replaced by `inserted` bytes of
// garbage (or zeros), or one byte XORed with `flip`.
struct Change {
  size_t at;
  size_t removed = 0;
  size_t inserted = 0;
  bool zeros = false;
  // Zero means no flip. When it is set, apply ignores the garbage fields and the length of the run
  // stays the same.
  uint8_t flip = 0;
};

// Applies the changes (any order) and finds the events they touch: every
// event one of whose bytes is removed or changed, or inside which bytes are
// inserted. Bytes inserted right at an event's start leave it whole.
DamagedRun apply(const std::string& name, const Layout& intact, std::vector<Change> changes) {
  DamagedRun run;
  run.name = name;
  run.bytes = intact.bytes;
  std::vector<bool> touched(kDamagedRunEvents, false);
  // Working from the highest offset down, an edit that changes the length moves only bytes already
  // dealt with, so the lower offsets still fit. This relies on changes that do not overlap.
  std::sort(changes.begin(), changes.end(),
            [](const Change& a, const Change& b) { return a.at > b.at; });
  for (const Change& change : changes) {
    // A flip covers one byte, and a pure insertion covers none, so its end equals its start.
    // Inserting at the start of event 6 thus touches neither 5 nor 6, while zeroing 44 bytes from
    // the start of event 5 touches 5 but not 4, whose end is exclusive.
    const size_t end = change.at + std::max<size_t>(change.removed, change.flip ? 1 : 0);
    for (int e = 0; e < kDamagedRunEvents; ++e) {
      const size_t begin = intact.starts[e];
      const size_t after = intact.starts[e + 1];
      if (change.at < after && end > begin) touched[e] = true;
      if (change.inserted > 0 && change.at > begin && change.at < after) touched[e] = true;
    }
    // Any change that begins within the file header counts, even an insertion at offset 0 that
    // merely shifts the header along.
    if (change.at < KOVO_FILE_HEADER_BYTES) run.headerIntact = false;
    if (change.flip) {
      run.bytes[change.at] ^= change.flip;
      continue;
    }
    std::vector<uint8_t> garbage(change.inserted, 0);
    if (!change.zeros) {
      // A fixed pattern, 19, 92, 165, 238, 55 and so on, which runs through all 256 byte values
      // before it repeats.
      for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 73 + 19);
    }
    auto at = run.bytes.begin() + static_cast<long>(change.at);
    // erase returns a valid iterator to the gap, where the insertion then goes. With nothing
    // removed it leaves the bytes alone.
    at = run.bytes.erase(at, at + static_cast<long>(change.removed));
    run.bytes.insert(at, garbage.begin(), garbage.end());
  }
  for (int e = 0; e < kDamagedRunEvents; ++e) {
    // Indexes count from 0 and event ids from 1; the list comes out in ascending order.
    if (!touched[e]) run.untouched.push_back(e + 1);
  }
  return run;
}

}  // namespace

std::vector<uint8_t> intactRun() { return layout().bytes; }

// The id must lie between 1 and kDamagedRunEvents; it is not checked.
std::vector<uint8_t> intactEvent(int32_t id) {
  const Layout run = layout();
  const size_t index = static_cast<size_t>(id - 1);
  return {run.bytes.begin() + static_cast<long>(run.starts[index]),
          run.bytes.begin() + static_cast<long>(run.starts[index + 1])};
}

std::vector<DamagedRun> damagedRuns() {
  const Layout run = layout();
  // Event `id`'s first byte.
  auto start = [&run](int id) { return run.starts[static_cast<size_t>(id - 1)]; };
  // Removes and inserts the same number of bytes, so everything behind the zeros keeps its offset,
  // unlike with insert and remove.
  auto zero = [](size_t at, size_t count) { return Change{at, count, count, true}; };
  auto insert = [](size_t at, size_t count) { return Change{at, 0, count}; };
  auto remove = [](size_t at, size_t count) { return Change{at, count, 0}; };
  auto flip = [](size_t at, uint8_t bits) { return Change{at, 0, 0, false, bits}; };
  // Truncation bypasses apply, so the caller names the surviving events itself: a cut inside event
  // 17 leaves 1 to 16.
  auto cut = [&run](const std::string& name, size_t size, std::vector<int32_t> untouched) {
    DamagedRun made{
        name, {run.bytes.begin(), run.bytes.begin() + static_cast<long>(size)}, untouched, true};
    return made;
  };
  auto firstN = [](int n) {
    std::vector<int32_t> ids;
    for (int32_t id = 1; id <= n; ++id) ids.push_back(id);
    return ids;
  };
  constexpr size_t kCount = 40;  // ls_count in the event header
  // The event header thus takes 44 bytes, which is why the cases that zero a whole header use that
  // count.
  constexpr size_t kBlock = 44;  // the first block's length word
  // The cases name events up to 21, so the run needs at least that many. Flipping 0x04 in the
  // first byte of an event shifts its length by 4, while 0x40 in the fourth byte adds 2^30. Event
  // 12 has one block, so flipping 0x02 makes its count 3. The deletion across events joins the
  // head of 15 to the tail of 16 and loses both. In the last case events 2, 6, 9, 15 and 19 are
  // touched, whereas the insertion at the start of 21 spares 20 and 21.
  return {
      cut("cut inside an event", start(17) + 100, firstN(16)),
      cut("cut inside an event header", start(9) + 10, firstN(8)),
      apply("zeroed event header", run, {zero(start(5), 44)}),
      apply("zeroed across three events", run,
            {zero(start(10) + 4, start(12) + 50 - start(10) - 4)}),
      apply("zeroed block header", run, {zero(start(14) + kBlock, 20)}),
      apply("garbage between events", run, {insert(start(6), 333)}),
      apply("garbage inside an event header", run, {insert(start(7) + 20, 9)}),
      apply("one byte inserted in a block", run, {insert(start(3) + kBlock + 2, 1)}),
      apply("bytes deleted in an event header", run, {remove(start(11) + 10, 13)}),
      apply("bytes deleted across events", run,
            {remove(start(15) + 30, start(16) + 20 - start(15) - 30)}),
      apply("event length a little off", run, {flip(start(8), 0x04)}),
      apply("event length far beyond the file", run, {flip(start(8) + 3, 0x40)}),
      apply("block count flipped", run, {flip(start(12) + kCount, 0x02)}),
      apply("block length flipped", run, {flip(start(13) + kBlock, 0x08)}),
      apply("garbage at the start", run, {insert(0, 100)}),
      apply("zeroed file header", run, {zero(0, 40)}),
      apply("damage at the first and the last event", run,
            {flip(start(1), 0x10), zero(start(kDamagedRunEvents), 44)}),
      apply("several damages", run,
            {zero(start(2), 60), flip(start(6) + kBlock, 0x08), insert(start(9) + 5, 100),
             remove(start(15) + 12, 3), flip(start(19) + 2, 0x01), insert(start(21), 50)}),
  };
}

}  // namespace clitest
