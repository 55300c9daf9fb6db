// Resync past damage: files damaged by cuts, zero-filled ranges, inserted and
// deleted bytes and flipped length fields give back exactly the events the
// damage did not touch, in order, with the skipped ranges; byte-range
// partitions give the whole walk, once, and so do the ranged walks of intact
// events and damage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "run/damage_scan.h"
#include "run/run.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/run_walks.h"

namespace test_run_resync {
namespace {

using quarvel::EventView;
using quarvel::RunCode;
using quarvel::RunOptions;

struct Layout {
  builder::Bytes bytes;
  std::vector<size_t> starts;  // of each event, then the end of the file
};

Layout layoutOf(const std::vector<builder::Event>& events) {
  Layout layout;
  builder::EventFile file;
  size_t at = 40;
  for (const builder::Event& event : events) {
    file.add(event);
    layout.starts.push_back(at);
    at += builder::encodeEvent(event).size();
  }
  layout.starts.push_back(at);
  layout.bytes = file.bytes();
  return layout;
}

Layout mixedLayout(int events, uint32_t seed) {
  return layoutOf(testsupport::mixedEvents(events, seed));
}

// The mixed events with those whose identifiers `readableOnly` selects made
// readable but not intact, in turn: a block of unknown hardware, a trace
// length the ADC data do not match.
Layout inconsistentLayout(int count, uint32_t seed, bool (*readableOnly)(int id)) {
  std::vector<builder::Event> events = testsupport::mixedEvents(count, seed);
  int changed = 0;
  for (builder::Event& event : events) {
    if (!readableOnly(event.event_id)) continue;
    if (event.blocks.empty()) {
      // An event without blocks is always intact: it gets one.
      builder::Block dummy;
      dummy.hwType = builder::kOspa;
      event.blocks.push_back(dummy);
    }
    builder::Block& block = event.blocks.front();
    if (changed++ % 2 == 0) {
      block.hwType = static_cast<uint8_t>(4 + changed % 3);
    } else {
      block.channel_mask |= 0x1;
      block.tracelength = static_cast<uint16_t>(block.tracelength + 3);
    }
  }
  return layoutOf(events);
}

// One kind of damage: how it changes the bytes, and which events it touches
// (1-based identifiers, in the order of the undamaged file).
struct Damage {
  const char* name;
  // Event index and the offset within it where the damage begins.
  int event;
  size_t within;
  enum Kind { kZero, kInsert, kDelete, kFlipEventLength, kFlipBlockLength } kind;
  size_t count;  // bytes zeroed, inserted or deleted
};

struct Damaged {
  builder::Bytes bytes;
  std::vector<int> untouched;  // event identifiers
};

Damaged apply(const Layout& layout, const std::vector<Damage>& damages) {
  Damaged result{layout.bytes, {}};
  std::vector<bool> touched(layout.starts.size() - 1, false);
  // Applied from the back so that earlier offsets stay where they were.
  std::vector<Damage> ordered = damages;
  std::sort(ordered.begin(), ordered.end(), [&](const Damage& a, const Damage& b) {
    return layout.starts[a.event] + a.within > layout.starts[b.event] + b.within;
  });
  for (const Damage& d : ordered) {
    const size_t at = layout.starts[d.event] + d.within;
    const size_t end = d.kind == Damage::kInsert ? at : at + std::max<size_t>(d.count, 1);
    for (size_t e = 0; e + 1 < layout.starts.size(); ++e) {
      if (layout.starts[e] < end && at < layout.starts[e + 1]) touched[e] = true;
      // An insertion at an event's first byte leaves that event whole.
      if (d.kind == Damage::kInsert && at == layout.starts[e]) touched[e] = false;
    }
    builder::Bytes& b = result.bytes;
    switch (d.kind) {
      case Damage::kZero:
        std::fill(b.begin() + at, b.begin() + at + d.count, uint8_t{0});
        break;
      case Damage::kInsert: {
        builder::Bytes garbage(d.count);
        for (size_t i = 0; i < d.count; ++i) garbage[i] = static_cast<uint8_t>(i * 73 + 19);
        b.insert(b.begin() + at, garbage.begin(), garbage.end());
        break;
      }
      case Damage::kDelete:
        b.erase(b.begin() + at, b.begin() + at + d.count);
        break;
      case Damage::kFlipEventLength:
      case Damage::kFlipBlockLength:
        b[at] ^= 0x04;
        break;
    }
  }
  for (size_t e = 0; e < touched.size(); ++e) {
    if (!touched[e]) result.untouched.push_back(static_cast<int>(e) + 1);
  }
  return result;
}

struct Walked {
  std::vector<int> ids;
  std::vector<uint64_t> offsets;
  std::vector<quarvel::SkippedRange> skipped;
  RunCode end;
};

Walked walk(const builder::Bytes& bytes, const RunOptions& options) {
  quarvel::Run run;
  run.openMemory(bytes.data(), bytes.size(), "damaged", options);
  Walked walked;
  EventView event;
  while (run.next(&event)) {
    walked.ids.push_back(event.eventId());
    walked.offsets.push_back(event.offset());
  }
  walked.skipped = run.skipped();
  walked.end = run.status().code();
  return walked;
}

RunOptions resync() {
  RunOptions options;
  options.resync = true;
  return options;
}

// Block 0 of event 1 (ids count from 1, index from 0) starts 44 bytes in.
const std::vector<std::vector<Damage>> kDamageCases = {
    {{"zeroed header", 3, 0, Damage::kZero, 44}},
    {{"zeroed across three events", 5, 0, Damage::kZero, 1500}},
    {{"zeroed block header", 7, 44 + 2, Damage::kZero, 30}},
    {{"garbage between events", 4, 0, Damage::kInsert, 333}},
    {{"garbage inside an event", 8, 50, Damage::kInsert, 7}},
    {{"one byte inserted", 2, 44, Damage::kInsert, 1}},
    {{"bytes deleted in a header", 9, 10, Damage::kDelete, 13}},
    {{"bytes deleted across events", 10, 30, Damage::kDelete, 900}},
    {{"event length flipped", 11, 0, Damage::kFlipEventLength, 1}},
    {{"block length flipped", 13, 44, Damage::kFlipBlockLength, 1}},
    {{"several at once", 2, 0, Damage::kZero, 60},
     {"", 7, 44, Damage::kFlipBlockLength, 1},
     {"", 9, 0, Damage::kInsert, 100},
     {"", 15, 12, Damage::kDelete, 3},
     {"", 19, 0, Damage::kFlipEventLength, 1}},
    {{"damage at the first event", 0, 0, Damage::kZero, 8}},
    {{"damage at the last event", 23, 0, Damage::kFlipEventLength, 1}},
};

TEST(RunResync, RecoversExactlyTheEventsTheDamageDidNotTouch) {
  const Layout layout = mixedLayout(24, 5);
  for (const std::vector<Damage>& damages : kDamageCases) {
    SCOPED_TRACE(damages.front().name);
    const Damaged damaged = apply(layout, damages);
    ASSERT_NE(damaged.bytes, layout.bytes);

    const Walked walked = walk(damaged.bytes, resync());
    EXPECT_EQ(walked.ids, damaged.untouched);
    EXPECT_EQ(walked.end, RunCode::kEnd);
    // Every skipped range begins where an event ended (or at the first event)
    // and ends where the next one begins (or at the end of the file).
    ASSERT_FALSE(walked.skipped.empty());
    for (const quarvel::SkippedRange& skip : walked.skipped) {
      EXPECT_LT(skip.begin, skip.end);
      EXPECT_FALSE(skip.reason.empty());
      const bool endsAtEvent =
          std::find(walked.offsets.begin(), walked.offsets.end(), skip.end) != walked.offsets.end();
      EXPECT_TRUE(endsAtEvent || skip.end == damaged.bytes.size()) << skip.end;
    }
    // Without resync the walk stops at the first damage, after the events before it.
    const Walked stopped = walk(damaged.bytes, RunOptions());
    EXPECT_EQ(stopped.end, RunCode::kDamaged);
    EXPECT_TRUE(stopped.skipped.empty());
    ASSERT_LE(stopped.ids.size(), walked.ids.size());
    EXPECT_TRUE(std::equal(stopped.ids.begin(), stopped.ids.end(), walked.ids.begin()));
  }
}

TEST(RunResync, SkippedRangesOfGarbageAreReportedExactly) {
  const Layout layout = mixedLayout(6, 9);
  const Damaged damaged = apply(layout, {{"garbage", 3, 0, Damage::kInsert, 250}});
  const Walked walked = walk(damaged.bytes, resync());
  EXPECT_EQ(walked.ids, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(walked.skipped.size(), 1u);
  EXPECT_EQ(walked.skipped[0].begin, layout.starts[3]);
  EXPECT_EQ(walked.skipped[0].end, layout.starts[3] + 250);
}

// The scan looks at the bytes after damage 1 MiB at a time; an event that
// begins in the last bytes of one piece is found all the same.
TEST(RunResync, AnEventAtTheEndOfAScanPieceIsFound) {
  const Layout layout = mixedLayout(6, 9);
  for (size_t past : {0u, 10u, 27u, 28u, 40u}) {
    const size_t garbage = (size_t{1} << 20) + 1 + past;
    const Damaged damaged = apply(layout, {{"garbage", 3, 0, Damage::kInsert, garbage}});
    const Walked walked = walk(damaged.bytes, resync());
    EXPECT_EQ(walked.ids, (std::vector<int>{1, 2, 3, 4, 5, 6})) << past;
    ASSERT_EQ(walked.skipped.size(), 1u);
    EXPECT_EQ(walked.skipped[0].end, layout.starts[3] + garbage);
  }
}

TEST(RunResync, ACutFileEndsTruncatedNotDamaged) {
  const Layout layout = mixedLayout(8, 3);
  // Event 5 has station blocks; the file ends in its header, blocks or last byte.
  for (size_t cut : {layout.starts[4] + 1, layout.starts[4] + 43, layout.starts[4] + 44 + 10,
                     layout.starts[5] - 1}) {
    const builder::Bytes bytes(layout.bytes.begin(), layout.bytes.begin() + cut);
    for (const RunOptions& options : {RunOptions(), resync()}) {
      const Walked walked = walk(bytes, options);
      EXPECT_EQ(walked.ids, (std::vector<int>{1, 2, 3, 4})) << cut;
      EXPECT_EQ(walked.end, RunCode::kTruncated) << cut;
      EXPECT_TRUE(walked.skipped.empty());
    }
  }
}

// The partitions [0, b1), [b1, b2), ... of a file, walked one by one.
Walked walkPartitions(const builder::Bytes& bytes, size_t size) {
  Walked all;
  all.end = RunCode::kEnd;
  for (size_t begin = 0; begin < bytes.size(); begin += size) {
    RunOptions options = resync();
    options.begin = begin;
    options.end = begin + size;
    const Walked part = walk(bytes, options);
    all.ids.insert(all.ids.end(), part.ids.begin(), part.ids.end());
    all.offsets.insert(all.offsets.end(), part.offsets.begin(), part.offsets.end());
    all.skipped.insert(all.skipped.end(), part.skipped.begin(), part.skipped.end());
    if (part.end != RunCode::kEnd) all.end = part.end;
  }
  return all;
}

// The partitions of `bytes` into ranges of `size` give the events, skipped
// ranges and end of `whole`.
void expectPartitionsGiveTheWalk(const builder::Bytes& bytes, size_t size, const Walked& whole) {
  const Walked parts = walkPartitions(bytes, size);
  EXPECT_EQ(parts.offsets, whole.offsets);
  EXPECT_EQ(parts.ids, whole.ids);
  ASSERT_EQ(parts.skipped.size(), whole.skipped.size());
  for (size_t i = 0; i < whole.skipped.size(); ++i) {
    EXPECT_EQ(parts.skipped[i].begin, whole.skipped[i].begin);
    EXPECT_EQ(parts.skipped[i].end, whole.skipped[i].end);
  }
  EXPECT_EQ(parts.end, whole.end);
}

TEST(RunResync, ByteRangePartitionsYieldTheWholeWalkOnce) {
  const Layout layout = mixedLayout(24, 5);
  std::vector<builder::Bytes> files = {layout.bytes};
  for (const std::vector<Damage>& damages : kDamageCases) {
    files.push_back(apply(layout, damages).bytes);
  }
  for (size_t f = 0; f < files.size(); ++f) {
    const Walked whole = walk(files[f], resync());
    for (size_t size : {97u, 500u, 4096u, 1u << 20}) {
      SCOPED_TRACE("file " + std::to_string(f) + ", partitions of " + std::to_string(size));
      EXPECT_EQ(whole.end, RunCode::kEnd);
      expectPartitionsGiveTheWalk(files[f], size, whole);
    }
  }
}

// Readable events that are not intact at many places, alone and in runs that
// cross range boundaries, with and without damage around them: the walk
// takes each of them; a range begins at an intact event, and the one before
// it owns the readable events up to there.
TEST(RunResync, PartitionsGiveEveryReadableEventOnceWhereverItLies) {
  bool (*const patterns[])(int) = {
      [](int id) { return id % 3 == 0; },
      [](int id) { return id % 2 == 1; },
      [](int id) { return (id >= 4 && id <= 9) || (id >= 14 && id <= 21); },
      [](int id) { return id != 12; },
  };
  int readableOnly = 0;
  for (size_t p = 0; p < sizeof(patterns) / sizeof(patterns[0]); ++p) {
    const Layout layout = inconsistentLayout(24, 11 + static_cast<uint32_t>(p), patterns[p]);
    std::vector<builder::Bytes> files = {layout.bytes};
    for (const std::vector<Damage>& damages : kDamageCases) {
      files.push_back(apply(layout, damages).bytes);
    }
    for (size_t f = 0; f < files.size(); ++f) {
      const Walked whole = walk(files[f], resync());
      if (f == 0) {
        // Undamaged: every event, read as the reader reads them.
        ASSERT_EQ(whole.ids.size(), 24u);
        quarvel::Run run;
        run.openMemory(files[f].data(), files[f].size(), "whole");
        EventView event;
        while (run.next(&event)) {
          EXPECT_EQ(event.intact(), !patterns[p](event.eventId())) << event.eventId();
          readableOnly += event.intact() ? 0 : 1;
        }
      }
      for (size_t size : {29u, 97u, 211u, 500u, 1013u, 4096u, 1u << 20}) {
        SCOPED_TRACE("pattern " + std::to_string(p) + ", file " + std::to_string(f) +
                     ", partitions of " + std::to_string(size));
        expectPartitionsGiveTheWalk(files[f], size, whole);
      }
    }
  }
  EXPECT_GT(readableOnly, 40);
}

TEST(RunResync, ARangeBeginsAtTheFirstIntactEventAtOrAfterItsBegin) {
  const Layout layout = inconsistentLayout(10, 3, [](int id) { return id >= 3 && id <= 6; });
  // Events 3 to 6 are not intact: a range beginning in them starts at 7, the
  // range before it reaches on to there.
  for (size_t begin : {layout.starts[2], layout.starts[3] + 1, layout.starts[5]}) {
    RunOptions options = resync();
    options.begin = begin;
    EXPECT_EQ(walk(layout.bytes, options).ids, (std::vector<int>{7, 8, 9, 10})) << begin;
    RunOptions before = resync();
    before.end = begin;
    const Walked first = walk(layout.bytes, before);
    EXPECT_EQ(first.ids, (std::vector<int>{1, 2, 3, 4, 5, 6})) << begin;
    EXPECT_EQ(first.end, RunCode::kEnd);
  }
}

TEST(RunResync, ARangeWithoutAnEventBeginningInItIsEmpty) {
  const Layout layout = mixedLayout(4, 2);
  RunOptions options;
  options.begin = layout.starts[1] + 1;
  options.end = layout.starts[2];  // the second event begins before, the third at the end
  const Walked walked = walk(layout.bytes, options);
  EXPECT_TRUE(walked.ids.empty());
  EXPECT_EQ(walked.end, RunCode::kEnd);
  options.end = layout.starts[2] + 1;
  EXPECT_EQ(walk(layout.bytes, options).ids, (std::vector<int>{3}));
}

}  // namespace
}  // namespace test_run_resync

namespace test_run_resync {
namespace {

// A range that begins past the end of its file holds nothing, however far
// past: also where the offset is beyond what the system's file offsets count.
TEST(RunResync, ARangeBeginningPastTheFileIsEmptyHoweverFar) {
  const Layout layout = mixedLayout(4, 2);
  builder::TempPath path("far");
  builder::writeBytes(path.path(), layout.bytes);
  for (const bool resynced : {false, true}) {
    for (const uint64_t begin :
         {uint64_t{layout.bytes.size()}, uint64_t{1} << 62, (uint64_t{1} << 63) - 2,
          uint64_t{1} << 63, UINT64_MAX - 1, UINT64_MAX}) {
      RunOptions options = resynced ? resync() : RunOptions();
      options.begin = begin;
      quarvel::Run run;
      ASSERT_TRUE(run.open(path.path(), options));
      EventView event;
      EXPECT_FALSE(run.next(&event)) << begin;
      EXPECT_EQ(run.status().code(), RunCode::kEnd) << begin << ": " << run.status().message();
    }
  }
}

// A file of more than 4 GiB that takes no room: events, a hole of zeros
// (damage to the walk), and events again past 4 GiB. A range that begins
// past the hole finds those events at their 64-bit offsets.
TEST(RunResync, EventsPastFourGibibytesKeepTheirOffsets) {
  const Layout layout = mixedLayout(5, 8);
  builder::TempPath path("large");
  builder::writeBytes(path.path(), layout.bytes);
  const uint64_t far = (uint64_t{1} << 32) + 12345;
  {
    FILE* file = std::fopen(path.path().c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fseeko(file, static_cast<off_t>(far), SEEK_SET), 0);
    const size_t events = layout.bytes.size() - 40;
    ASSERT_EQ(std::fwrite(layout.bytes.data() + 40, 1, events, file), events);
    ASSERT_EQ(std::fclose(file), 0);
  }
  RunOptions options;
  options.begin = far - 1000;
  quarvel::Run run;
  ASSERT_TRUE(run.open(path.path(), options));
  std::vector<uint64_t> offsets;
  std::vector<int> ids;
  EventView event;
  while (run.next(&event)) {
    offsets.push_back(event.offset());
    ids.push_back(event.eventId());
    for (quarvel::BlockView block : event) EXPECT_GT(block.offset(), far);
  }
  EXPECT_EQ(run.status().code(), RunCode::kEnd);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
  ASSERT_EQ(offsets.size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(offsets[i], far + layout.starts[i] - 40);
  // Walked from the start, the first events come, then the zeros are damage.
  quarvel::Run fromStart;
  ASSERT_TRUE(fromStart.open(path.path()));
  size_t count = 0;
  while (fromStart.next(&event)) ++count;
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(fromStart.status().code(), RunCode::kDamaged);
  EXPECT_EQ(fromStart.status().offset(), layout.starts[5]);
}

}  // namespace
}  // namespace test_run_resync

namespace test_run_resync {
namespace {

// What walkIntactEvents found in one walk: the events (offset, id, length)
// from the scan and from the visits, and the damaged byte ranges.
struct Scanned {
  std::vector<std::tuple<uint64_t, int32_t, uint32_t>> events;
  std::vector<uint64_t> visited;  // offsets of the views handed to the visitor
  std::vector<quarvel::DamagedRange> damaged;
};

Scanned scanned(const std::string& path, uint64_t begin, uint64_t end) {
  quarvel::DamageScan scan;
  std::string error;
  Scanned found;
  const bool walked = quarvel::walkIntactEvents(
      path, begin, end, [&](const EventView& event) { found.visited.push_back(event.offset()); },
      scan, error);
  EXPECT_TRUE(walked) << error;
  for (const quarvel::IntactEvent& event : scan.events) {
    found.events.emplace_back(event.offset, event.id, event.length);
  }
  found.damaged = scan.damaged;
  return found;
}

// The tilings of a file of `size` bytes: ranges of one size each, and one of
// uneven ranges drawn from `seed`; the last range ends at the file's end or
// past it.
std::vector<std::vector<uint64_t>> tilings(uint64_t size, const std::vector<uint64_t>& steps,
                                           uint32_t seed) {
  std::vector<std::vector<uint64_t>> found;
  for (uint64_t step : steps) {
    std::vector<uint64_t> bounds;
    for (uint64_t at = 0; at < size; at += step) bounds.push_back(at);
    bounds.push_back(bounds.back() + step);
    found.push_back(bounds);
  }
  std::vector<uint64_t> uneven = {0};
  while (uneven.back() < size) {
    seed = seed * 1103515245u + 12345u;
    uneven.push_back(std::min(size, uneven.back() + 1 + (seed >> 16) % 1500));
  }
  found.push_back(uneven);
  return found;
}

// The walks of the ranges of a tiling together find the whole walk's events,
// in order, each once, each in the range it begins in or, past that range's
// end, in the one before up to where the next range begins, and its damaged
// bytes, each once. The identifiers of the whole walk's events.
std::vector<int> expectTilingsGiveTheWholeWalk(const builder::Bytes& bytes,
                                               const std::vector<uint64_t>& steps) {
  builder::TempPath path("tiled");
  builder::writeBytes(path.path(), bytes);
  const Scanned whole = scanned(path.path(), 0, UINT64_MAX);
  std::vector<uint64_t> offsets;
  for (const auto& event : whole.events) offsets.push_back(std::get<0>(event));
  EXPECT_EQ(whole.visited, offsets);
  // Which bytes the whole walk finds damaged; the tilings must find the same.
  std::vector<int> damagedWhole(bytes.size(), 0);
  for (const quarvel::DamagedRange& range : whole.damaged) {
    EXPECT_FALSE(range.reason.empty());
    for (uint64_t b = range.begin; b < range.end; ++b) ++damagedWhole[b];
  }
  for (const std::vector<uint64_t>& bounds : tilings(bytes.size(), steps, 7)) {
    SCOPED_TRACE("tiling of " + std::to_string(bounds.size() - 1) + " ranges, the first " +
                 std::to_string(bounds[1]) + " bytes");
    Scanned parts;
    std::vector<int> damagedParts(bytes.size(), 0);
    for (size_t r = 0; r + 1 < bounds.size(); ++r) {
      const Scanned part = scanned(path.path(), bounds[r], bounds[r + 1]);
      // The events past the range's end are the ones before the next
      // range's first: the order and count of all of them below tells.
      for (const auto& event : part.events) EXPECT_GE(std::get<0>(event), bounds[r]);
      EXPECT_EQ(part.visited.size(), part.events.size());
      parts.events.insert(parts.events.end(), part.events.begin(), part.events.end());
      parts.visited.insert(parts.visited.end(), part.visited.begin(), part.visited.end());
      for (const quarvel::DamagedRange& range : part.damaged) {
        EXPECT_FALSE(range.reason.empty());
        EXPECT_LE(range.end, bytes.size());
        if (range.end > bytes.size()) continue;
        // Found by the walk it begins in, or, right after an event that
        // reaches past its walk's range, by that event's walk.
        const bool after =
            !part.events.empty() &&
            range.begin == std::get<0>(part.events.back()) + std::get<2>(part.events.back()) &&
            range.begin >= bounds[r + 1];
        EXPECT_TRUE((range.begin >= bounds[r] && range.begin < bounds[r + 1]) || after)
            << range.begin;
        for (uint64_t b = range.begin; b < range.end; ++b) ++damagedParts[b];
      }
    }
    EXPECT_EQ(parts.events, whole.events);
    EXPECT_EQ(parts.visited, offsets);
    size_t differing = 0;
    for (size_t b = 0; b < bytes.size(); ++b) differing += damagedParts[b] != damagedWhole[b];
    EXPECT_EQ(differing, 0u) << "bytes found damaged a different number of times";
  }
  std::vector<int> ids;
  for (const auto& event : whole.events) ids.push_back(std::get<1>(event));
  return ids;
}

TEST(RunResync, RangedIntactWalksTileIntoTheWholeWalk) {
  const Layout layout = mixedLayout(24, 5);
  const std::vector<uint64_t> steps = {
      13, 97, 500, 1000, 4096, layout.bytes.size() - 1, layout.bytes.size(), 1u << 20};
  {
    SCOPED_TRACE("intact");
    std::vector<int> all(24);
    for (int i = 0; i < 24; ++i) all[i] = i + 1;
    EXPECT_EQ(expectTilingsGiveTheWholeWalk(layout.bytes, steps), all);
  }
  // Beside the damage above, an event cut short inside its blocks with an event
  // after it, as a writer that stopped and went on leaves it: a walk takes it
  // for the end of the file until it looks further.
  std::vector<std::vector<Damage>> cases = kDamageCases;
  const size_t cutShort = layout.starts[23] - layout.starts[22] - 1000;
  cases.push_back({{"an event cut short before the last", 22, 1000, Damage::kDelete, cutShort}});
  cases.push_back({{"two events cut short", 20, 100, Damage::kDelete, 200},
                   {"", 22, 1000, Damage::kDelete, cutShort}});
  for (const std::vector<Damage>& damages : cases) {
    SCOPED_TRACE(damages.front().name);
    const Damaged damaged = apply(layout, damages);
    EXPECT_EQ(expectTilingsGiveTheWholeWalk(damaged.bytes, steps), damaged.untouched);
  }
  // Files that end inside an event: in its header, in a block, at its last byte.
  for (size_t cut : {layout.starts[9] + 5, layout.starts[9] + 44 + 10, layout.starts[10] - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::vector<int> ids = expectTilingsGiveTheWholeWalk(
        builder::Bytes(layout.bytes.begin(), layout.bytes.begin() + cut), steps);
    EXPECT_EQ(ids.size(), 9u);
  }
}

TEST(RunResync, RangedIntactWalksOfOneByteEachFindEveryEventOnce) {
  const Layout layout = mixedLayout(3, 4);
  const Damaged damaged = apply(layout, {{"garbage", 1, 0, Damage::kInsert, 90}});
  for (const builder::Bytes& bytes :
       {layout.bytes, damaged.bytes,
        builder::Bytes(layout.bytes.begin(), layout.bytes.begin() + layout.starts[2] + 3),
        builder::Bytes(layout.bytes.begin(), layout.bytes.begin() + 40)}) {
    SCOPED_TRACE(std::to_string(bytes.size()) + " bytes");
    expectTilingsGiveTheWholeWalk(bytes, {1, 2, 41});
  }
}

// Two former faults of ranged walks:
// - a range that ends inside the file header reported damage at the first
//   event, which the range that holds it reports too;
// - an intact event without station blocks whose successor is damaged is no
//   place a resync may resume, so the range it begins in, which resyncs to its
//   first event, lost it when the event before it began in an earlier range;
//   that range now walks on to it.
TEST(RunResync, RangedIntactWalksOfTwoFormerFaults) {
  const Layout layout = mixedLayout(24, 5);
  {
    const Damaged damaged = apply(layout, {{"first", 0, 0, Damage::kZero, 8}});
    builder::TempPath path("header");
    builder::writeBytes(path.path(), damaged.bytes);
    EXPECT_TRUE(scanned(path.path(), 13, 26).damaged.empty());
  }
  {
    SCOPED_TRACE("an event without blocks before a damaged one");
    expectTilingsGiveTheWholeWalk(apply(layout, {{"", 6, 2, Damage::kFlipEventLength, 1}}).bytes,
                                  {4096});
  }
}

// Files with readable events that are not intact, walked from disk: the
// ranges before them walk on to the next intact event.
TEST(RunResync, RangedWalksOfFilesWithReadableEventsTileIntoTheWholeWalk) {
  for (bool (*pattern)(int) : {+[](int id) { return id % 3 == 0; },
                               +[](int id) { return (id >= 4 && id <= 9) || id % 5 == 0; }}) {
    const Layout layout = inconsistentLayout(24, 17, pattern);
    EXPECT_EQ(expectTilingsGiveTheWholeWalk(layout.bytes, {13, 97, 500, 4096}).size(), 24u);
    for (const std::vector<Damage>& damages : kDamageCases) {
      SCOPED_TRACE(damages.front().name);
      expectTilingsGiveTheWholeWalk(apply(layout, damages).bytes, {97, 1000});
    }
  }
}

}  // namespace
}  // namespace test_run_resync
