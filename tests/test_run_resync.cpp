// Resync past damage: files damaged by cuts, zero-filled ranges, inserted and
// deleted bytes and flipped length fields give back exactly the events the
// damage did not touch, in order, with the skipped ranges; byte-range
// partitions give the whole walk, once.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/run.h"
#include "testing/builder/event_file_builder.h"
#include "testing/support/run_walks.h"

namespace {

using quarvel::EventView;
using quarvel::RunCode;
using quarvel::RunOptions;

struct Layout {
  builder::Bytes bytes;
  std::vector<size_t> starts;  // of each event, then the end of the file
};

Layout mixedLayout(int events, uint32_t seed) {
  Layout layout;
  builder::EventFile file;
  size_t at = 40;
  for (const builder::Event& event : testsupport::mixedEvents(events, seed)) {
    file.add(event);
    layout.starts.push_back(at);
    at += builder::encodeEvent(event).size();
  }
  layout.starts.push_back(at);
  layout.bytes = file.bytes();
  return layout;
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
      const Walked parts = walkPartitions(files[f], size);
      EXPECT_EQ(parts.offsets, whole.offsets);
      EXPECT_EQ(parts.ids, whole.ids);
      ASSERT_EQ(parts.skipped.size(), whole.skipped.size());
      for (size_t i = 0; i < whole.skipped.size(); ++i) {
        EXPECT_EQ(parts.skipped[i].begin, whole.skipped[i].begin);
        EXPECT_EQ(parts.skipped[i].end, whole.skipped[i].end);
      }
      EXPECT_EQ(parts.end, RunCode::kEnd);
    }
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

namespace {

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
