// quarvel::Run objects: the events, blocks, fields and traces they report (the same
// as the reader's getters), traces into caller buffers, errors as values,
// refusal of inputs that are not regular files, runs still being written,
// damaged events, many runs at once, and views used past their span.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/run.h"
#include "testing/builder/adc_packing.h"
#include "testing/builder/event_file_builder.h"
#include "testing/builder/traced_block.h"
#include "testing/support/capture.h"
#include "testing/support/run_walks.h"

namespace test_run_objects {
namespace {

using quarvel::BlockView;
using quarvel::EventView;
using quarvel::RunCode;
using quarvel::Status;

// The file as bytes, so a test can write it to disk, open it in memory or append it piece by
// piece.
builder::Bytes mixedFile(int events, uint32_t seed) {
  builder::EventFile file;
  for (const builder::Event& event : testsupport::mixedEvents(events, seed)) file.add(event);
  return file.bytes();
}

TEST(RunObjects, ReportEveryFieldAndTraceAsTheReaderDoes) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    builder::TempPath path("run-objects");
    builder::writeBytes(path.path(), mixedFile(30, seed));
    testsupport::Walk reader;
    {
      // The inner block ends the capture before the comparisons, so their failure messages are not
      // swallowed with the reader's output.
      testsupport::CapturedOutput quiet;
      reader = testsupport::walkWithReader(path.path());
    }
    const testsupport::Walk run = testsupport::walkWithRun(path.path());
    ASSERT_EQ(run.end, "end");
    // Every six mixed events hold 17 blocks, and a walk gives one line for each event and each
    // block: 30 + 5 * 17 = 115. The fixed count keeps two equally short walks from passing as
    // equal.
    ASSERT_EQ(reader.lines.size(), 30u + 30u / 6 * 17);  // events and blocks
    EXPECT_EQ(run.lines, reader.lines) << "seed " << seed;
  }
}

TEST(RunObjects, EventsLargerThanOneReadOfTheFileReadAsTheReaderDoes) {
  // Events from 44 bytes to over 400 KiB, more than one read of the file,
  // so that reads end before, inside and far inside them, and the window
  // grows and slides.
  builder::EventFile file;
  for (int id = 1; id <= 24; ++id) {
    builder::Event event;
    event.event_id = id;
    // Every fourth event has no block and is just its 44-byte header. The others have one to
    // seven: id 13 gives 13 % 7 + 1 = 7.
    const int blocks = id % 4 == 0 ? 0 : id % 7 + 1;
    // Ids divisible by 3 get small blocks between the large ones. Otherwise a channel has 4096 to
    // 8192 samples: id 13 gives 1024 * (3 + 4) = 7168. Four channels of 8192 make 32768 words,
    // which a block's 16-bit length can still hold.
    const uint16_t samples = static_cast<uint16_t>(id % 3 == 0 ? 16 : 1024 * (id % 5 + 4));
    for (int b = 0; b < blocks; ++b) {
      // The last argument differs for every block, since b stays below 31.
      event.blocks.push_back(builder::tracedBlock(static_cast<uint8_t>(b + 1), builder::kFrench, 1,
                                                  0xF, samples, 12,
                                                  static_cast<unsigned>(id * 31 + b)));
    }
    file.add(event);
  }
  builder::TempPath path("run-objects");
  builder::writeBytes(path.path(), file.bytes());
  // Keeps the file from shrinking unnoticed, for instance after a change to the sample counts,
  // until it no longer needs many reads.
  ASSERT_GT(file.bytes().size(), size_t{2} << 20);
  testsupport::Walk reader;
  {
    testsupport::CapturedOutput quiet;
    reader = testsupport::walkWithReader(path.path());
  }
  const testsupport::Walk run = testsupport::walkWithRun(path.path());
  EXPECT_EQ(run.end, "end");
  // The 66 is the sum of the block counts above over the ids 1 to 24.
  ASSERT_EQ(reader.lines.size(), 24u + 66u);  // events and blocks
  EXPECT_EQ(run.lines, reader.lines);
}

TEST(RunObjects, RunInMemoryReportsWhatItsFileReports) {
  const builder::Bytes bytes = mixedFile(12, 7);
  builder::TempPath path("run-objects");
  builder::writeBytes(path.path(), bytes);
  // An odd address puts every block off its word alignment.
  std::vector<uint8_t> shifted(bytes.size() + 1);
  // The vector's own memory is aligned, so its second byte has an odd address. A decoder that read
  // 16-bit words straight through a pointer would make misaligned accesses there.
  std::copy(bytes.begin(), bytes.end(), shifted.begin() + 1);
  quarvel::Run memory;
  ASSERT_TRUE(memory.openMemory(shifted.data() + 1, bytes.size(), "in memory"));
  const testsupport::Walk fromMemory = testsupport::walkWithRun(memory);
  const testsupport::Walk fromFile = testsupport::walkWithRun(path.path());
  EXPECT_EQ(fromMemory.end, "end");
  EXPECT_EQ(fromMemory.lines, fromFile.lines);
  // Two empty walks would be equal as well.
  EXPECT_FALSE(fromFile.lines.empty());
}

TEST(RunObjects, FileHeaderAsStored) {
  builder::FileHeader header;
  header.run_id = 77;
  header.file_id = 3;
  header.last_event_id = -5;
  builder::TempPath path("run-objects");
  builder::EventFile().header(header).writeTo(path.path());
  quarvel::Run run;
  ASSERT_TRUE(run.open(path.path()));
  kovo::kovo_file_header read{};
  // The header can be read before the first call of next().
  ASSERT_TRUE(run.fileHeader(&read));
  EXPECT_EQ(read.run_id, 77);
  EXPECT_EQ(read.file_id, 3);
  EXPECT_EQ(read.last_event_id, -5);
  EventView event;
  // A file with a header and no events is complete: the first next() fails with kEnd, not with
  // kTruncated.
  EXPECT_FALSE(run.next(&event));
  EXPECT_EQ(run.status().code(), RunCode::kEnd);
}

// One block of each packing with known samples.
struct TraceCase {
  const char* name;
  uint8_t hwType;
  uint8_t hwVersion;
  // Bit x - 1 stands for channel x, so 0xB means channels 1, 2 and 4.
  uint16_t mask;
};

TEST(RunObjects, TracesDecodeIntoTheCallersBuffer) {
  const TraceCase cases[] = {
      {"german", builder::kGerman, 1, 0xB},
      {"dutch big-endian", builder::kDutch, 1, 0x6},
      {"dutch little-endian", builder::kDutch, 5, 0xF},
      {"french", builder::kFrench, 1, 0x9},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Channels of 36 samples fill whole 12-bit groups, as the consistency rules ask.
    const uint16_t tracelength = 36;
    builder::Traces traces;
    builder::Block block;
    block.hwType = c.hwType;
    block.hwVersion = c.hwVersion;
    block.channel_mask = c.mask;
    block.tracelength = tracelength;
    block.ADC_resolution = builder::adcResolution(c.hwType);
    block.info.assign(14, 0);
    // German and Dutch samples are packed in 12 bits, so the known values are cut to that width
    // first; otherwise they could not come back equal. French ones keep 16.
    const uint16_t width = c.hwType == builder::kFrench ? 0xFFFF : 0x0FFF;
    for (int x = 0; x < 4; ++x) {
      if ((c.mask & (1u << x)) == 0) continue;
      std::vector<uint16_t> trace(tracelength);
      // The values differ along the trace and between channels, so a shifted or swapped one shows.
      // For i = 5 and x = 1 the sum is 5121, kept as it is for French and cut to 1025 for 12 bits.
      for (size_t i = 0; i < trace.size(); ++i) trace[i] = (i * 997 + x * 131 + 5) & width;
      traces.push_back(trace);
    }
    block.adc = builder::packAdc(c.hwType, c.hwVersion, traces);
    builder::Event event;
    event.blocks.push_back(block);
    const builder::Bytes bytes = builder::EventFile().add(event).bytes();

    quarvel::Run run;
    ASSERT_TRUE(run.openMemory(bytes.data(), bytes.size(), "traces"));
    EventView view;
    ASSERT_TRUE(run.next(&view));
    const BlockView b = view.block(0);
    // Three samples too long and filled with a marker that no sample can equal: 12-bit values are
    // smaller, and the largest French one here is 35 * 997 + 3 * 131 + 5 = 35293.
    std::vector<uint16_t> out(tracelength + 3, 0xDEAD);
    size_t n = 0;
    // The view numbers channels from 1, the builder loop above from 0. Absent channels have no
    // entry in traces, so n counts only those present.
    for (int x = 1; x <= 4; ++x) {
      if (!b.channelPresent(x)) continue;
      ASSERT_TRUE(b.trace(x, out.data(), out.size())) << "channel " << x;
      EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + tracelength), traces[n]);
      EXPECT_EQ(out[tracelength], 0xDEAD) << "written past the trace";
      if (c.hwType == builder::kFrench) {
        // French samples are stored as whole words, so the view can point at them without a copy.
        // The packed 12-bit types have no such array, and the pointer is null.
        const uint16_t* inPlace = b.frenchTrace(x);
        ASSERT_NE(inPlace, nullptr);
        EXPECT_EQ(std::vector<uint16_t>(inPlace, inPlace + tracelength), traces[n]);
      } else {
        EXPECT_EQ(b.frenchTrace(x), nullptr);
      }
      ++n;
    }
    // Exactly the room needed and not a sample more: the present channels one after another in
    // ascending order, without gaps for absent ones.
    std::vector<uint16_t> all(n * tracelength);
    ASSERT_TRUE(b.traces(all.data(), all.size()));
    EXPECT_EQ(all, builder::concatenate(traces));
  }
}

// A German block of station 9 with one channel of these samples.
builder::Block oneChannelGerman(const std::vector<uint16_t>& samples) {
  builder::Block german;
  german.hwType = builder::kGerman;
  german.lsid = 9;
  german.channel_mask = 0x1;
  german.tracelength = static_cast<uint16_t>(samples.size());
  // Two 12-bit samples share three bytes, so an even count leaves no half-filled byte: 8 samples
  // take 12 bytes.
  german.adc = builder::packGerman({samples});
  return german;
}

TEST(RunObjects, TraceFailuresAreValuesNamingFileEventAndBlock) {
  const builder::Block german = oneChannelGerman(std::vector<uint16_t>(8, 100));
  builder::Block dummy;
  dummy.hwType = builder::kOspa;
  dummy.lsid = 4;
  dummy.channel_mask = 0x1;  // a channel, but dummy hardware has no samples
  dummy.tracelength = 0;
  builder::Event event;
  event.event_id = 12;
  // The order fixes the block numbers in the messages, which count from 0, while channels count
  // from 1. The event begins at byte 40, directly behind the file header.
  event.blocks = {german, dummy};
  const builder::Bytes bytes = builder::EventFile().add(event).bytes();
  quarvel::Run run;
  ASSERT_TRUE(run.openMemory(bytes.data(), bytes.size(), "kv000001.f0001"));
  EventView view;
  ASSERT_TRUE(run.next(&view));
  uint16_t out[8];

  const Status absent = view.block(0).trace(2, out, 8);
  EXPECT_EQ(absent.code(), RunCode::kNoSuchChannel);
  EXPECT_EQ(absent.message(),
            "kv000001.f0001: event 12 at byte 40, block 0 (LSID 9): channel 2 is not present");
  // One sample short of the trace is refused as a whole; there is no shortened copy.
  const Status small = view.block(0).trace(1, out, 7);
  EXPECT_EQ(small.code(), RunCode::kBufferTooSmall);
  EXPECT_EQ(small.message(),
            "kv000001.f0001: event 12 at byte 40, block 0 (LSID 9): a buffer of 7 samples cannot "
            "take 8");
  const Status none = view.block(1).trace(1, out, 8);
  EXPECT_EQ(none.code(), RunCode::kNoSamples);
  EXPECT_EQ(none.message(),
            "kv000001.f0001: event 12 at byte 40, block 1 (LSID 4): hardware type 7 has no "
            "samples");
  // Channel numbers outside 1 to 4 are answered like an absent channel and must not be turned into
  // a shift of the mask.
  EXPECT_EQ(view.block(0).trace(0, out, 8).code(), RunCode::kNoSuchChannel);
  EXPECT_EQ(view.block(0).trace(5, out, 8).code(), RunCode::kNoSuchChannel);
  // The failures before leave nothing behind in the view: a valid request still succeeds.
  EXPECT_TRUE(view.block(0).trace(1, out, 8));
}

TEST(RunObjects, InputsThatAreNotRegularFilesAreRefusedWithoutReading) {
  builder::TempPath scratch("run-objects");
  const std::string dir = scratch.path() + ".d";
  const std::string fifo = scratch.path() + ".fifo";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  // Nobody writes to this FIFO, so opening it in the ordinary blocking way would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    RunCode code;
    std::string message;
  };
  const Case cases[] = {
      {dir, RunCode::kNotRegular, dir + ": not a regular file (a directory)"},
      {fifo, RunCode::kNotRegular, fifo + ": not a regular file (a FIFO)"},
      {"/dev/zero", RunCode::kNotRegular, "/dev/zero: not a regular file (a character device)"},
      {"/dev/null", RunCode::kNotRegular, "/dev/null: not a regular file (a character device)"},
      {dir + "/missing", RunCode::kCannotOpen, dir + "/missing: No such file or directory"},
  };
  for (const Case& c : cases) {
    quarvel::Run run;
    const Status status = run.open(c.path);
    EXPECT_EQ(status.code(), c.code) << c.path;
    EXPECT_EQ(status.message(), c.message);
    EXPECT_FALSE(run.isOpen());
    EventView event;
    // After a refused open the run behaves as one never opened: next() fails with kNotOpen, and
    // the reason for the refusal is only in the status that open() returned.
    EXPECT_FALSE(run.next(&event));
    EXPECT_EQ(run.status().code(), RunCode::kNotOpen);
  }
  rmdir(dir.c_str());
  unlink(fifo.c_str());
}

void append(const std::string& path, const builder::Bytes& bytes, size_t from, size_t to) {
  // The stream is closed and its data written out when the function returns, so the run's next
  // read finds the new bytes. `to` is exclusive.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(bytes.data() + from), static_cast<long>(to - from));
}

TEST(RunObjects, RunStillBeingWrittenShowsTheCutAndThenTheNewEvents) {
  const std::vector<builder::Event> events = testsupport::mixedEvents(4, 11);
  builder::EventFile file;
  for (const builder::Event& event : events) file.add(event);
  const builder::Bytes bytes = file.bytes();
  // The file header takes 40 bytes; adding the encoded size of each event gives the place of the
  // next.
  const size_t second = 40 + builder::encodeEvent(events[0]).size();
  const size_t third = second + builder::encodeEvent(events[1]).size();

  builder::TempPath path("run-live");
  // Creates the file with no bytes at all. Opening it still succeeds; the missing header is
  // reported by next().
  builder::writeBytes(path.path(), {});
  quarvel::Run run;
  ASSERT_TRUE(run.open(path.path()));
  EventView event;
  EXPECT_FALSE(run.next(&event));
  EXPECT_EQ(run.status().code(), RunCode::kTruncated);
  EXPECT_EQ(run.status().message(),
            path.path() + ": file header truncated at end of file: 0 of its 40 bytes are present");

  append(path.path(), bytes, 0, second + 20);  // header, first event, part of the second's header
  // The same run continues without being reopened: a truncated end is not final, and next() tries
  // again from where it stood.
  ASSERT_TRUE(run.next(&event));
  EXPECT_EQ(event.eventId(), 1);
  EXPECT_FALSE(run.next(&event));
  EXPECT_EQ(run.status().code(), RunCode::kTruncated);
  // The offset is the start of the incomplete event, not the end of the file.
  EXPECT_EQ(run.status().offset(), second);
  EXPECT_EQ(run.status().message(),
            path.path() + ": event at byte " + std::to_string(second) +
                " truncated at end of file: the file ends after 20 of the event header's 44 bytes");

  append(path.path(), bytes, second + 20, third - 3);  // all but the last 3 bytes of the second
  EXPECT_FALSE(run.next(&event));
  EXPECT_EQ(run.status().code(), RunCode::kTruncated);
  EXPECT_EQ(run.status().message(), path.path() + ": event at byte " + std::to_string(second) +
                                        " truncated at end of file: the file ends after " +
                                        std::to_string(third - 3 - second) + " of the event's " +
                                        std::to_string(third - second) + " bytes");

  // Completes the second event and adds the other two. That the ids start at 2 shows that the two
  // failed attempts neither skipped nor repeated an event.
  append(path.path(), bytes, third - 3, bytes.size());
  std::vector<int> ids;
  while (run.next(&event)) ids.push_back(event.eventId());
  EXPECT_EQ(ids, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(run.status().code(), RunCode::kEnd);
}

// A damage in the middle of a file and the line that reports it.
struct DamageCase {
  const char* name;
  size_t at;  // offset within the second event
  // Written over the stored bytes, low byte first. Where fewer are given than the field has, its
  // upper bytes stay as they were.
  std::vector<uint8_t> bytes;
  std::string reason;
};

TEST(RunObjects, IterationStopsAtADamagedEventSayingWhereAndWhy) {
  builder::Block block;
  block.hwType = builder::kGerman;
  block.channel_mask = 0x1;
  block.tracelength = 4;
  block.adc = builder::packGerman({{1, 2, 3, 4}});
  builder::Event event;
  event.blocks = {block, block};
  // Blocks of 17 words: 14 fixed, 3 of ADC data; header_length 11.
  const size_t eventBytes = builder::encodeEvent(event).size();
  // The offsets and the numbers in the expected reasons rest on this size: blocks at bytes 44 and
  // 78, the event's end at 112.
  ASSERT_EQ(eventBytes, 44u + 2 * 34);
  // The reasons can be worked out by hand. With header_length 200 the info words are 200 - 11 =
  // 189, which leaves 17 - 14 - 189 = -186 ADC words. With the mask cleared only the 14 fixed
  // words count, 28 bytes, against a length of 34. A second block of 200 words begins at byte 78
  // and ends at 78 + 400 = 478.
  const DamageCase cases[] = {
      {"too many blocks", 40, {201, 0}, "ls_count 201 is outside 0 to 200"},
      {"negative block count", 40, {0xFF, 0xFF, 0xFF, 0xFF}, "ls_count -1 is outside 0 to 200"},
      {"length too small", 0, {50, 0}, "length 50 cannot hold 2 station blocks"},
      {"event length disagrees",
       0,
       {114, 0},
       "the station blocks end at byte 112 but the event's length is 114"},
      {"short block", 44, {10}, "block 0 has length 10 words, fewer than its 14 fixed words"},
      // Two words longer, the first block still fills its length; the
      // second then begins inside itself.
      {"block length", 44, {18}, "block 1 has length 0 words, fewer than its 14 fixed words"},
      {"no channel, header_length short of the length",
       44 + 22,
       {0, 0},
       "block 0 spans 28 bytes but its length says 34"},
      {"info past the block", 44 + 6, {200}, "block 0 has -186 ADC words, outside 0 to 65536"},
      {"second block past the event",
       44 + 34,
       {200},
       "block 1 ends at byte 478, past the event's length 112"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The events on both sides are undamaged: the first must still be delivered, and the third
    // must not be reached by jumping over the damage.
    builder::Bytes bytes = builder::EventFile().add(event).add(event).add(event).bytes();
    const size_t second = 40 + eventBytes;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + second + c.at);
    quarvel::Run run;
    ASSERT_TRUE(run.openMemory(bytes.data(), bytes.size(), "run"));
    EventView view;
    ASSERT_TRUE(run.next(&view));
    EXPECT_FALSE(run.next(&view));
    EXPECT_EQ(run.status().code(), RunCode::kDamaged);
    EXPECT_EQ(run.status().offset(), second);
    EXPECT_EQ(run.status().message(),
              "run: event at byte " + std::to_string(second) + " is damaged: " + c.reason);
    // Without the resync option nothing is passed over, so there is nothing to list.
    EXPECT_TRUE(run.skipped().empty());
  }
}

// Events the reader reads whose blocks break a consistency rule: walked, and
// telling why they are not intact.
struct ReadableCase {
  const char* name;
  builder::Block block;
  std::vector<std::string> findings;
  std::string traceProblem;  // of channel 1
};

TEST(RunObjects, ReadableEventsThatAreNotIntactAreWalkedAndSaySo) {
  builder::Block german = oneChannelGerman({1, 2, 3, 4});
  german.info = std::vector<uint16_t>(14, 0x0102);  // thresholds in words 8 to 13
  // Copied from the German block, so the layout stays readable and only the hardware type is
  // unknown.
  builder::Block unknown = german;
  unknown.hwType = 5;
  builder::Block longer = german;
  longer.tracelength = 5;  // 7 bytes of ADC data by the rules, 6 stored
  builder::Block both = unknown;
  both.tracelength = 6;  // 9 bytes by the rules
  const std::string block = "r: event 2 at byte 148, block 0 (LSID 9): ";
  // The lengths in the findings are whole events in bytes. With 5 samples the rules ask for 7
  // bytes of ADC data instead of 6, so 108 becomes 109; with 6 samples they ask for 9, so 106
  // becomes 109. The 6 stored bytes hold 6 / 1.5 = 4 samples, too few for 5. Where the hardware is
  // unknown as well, the trace reports that and not the shortage.
  const ReadableCase cases[] = {
      {"unknown hardware",
       unknown,
       {"checkConsistency - ERROR - unknown hardware type : 5"},
       block + "hardware type 5 has no samples"},
      {"header_length and trace length disagree",
       longer,
       {"checkConsistency - ERROR - given header length : 26 is NOT what it should be: 25 "
        "(calculated from  eventbody length)",
        "checkConsistency - ERROR - given length : 108 is NOT how it should be: 109 (calculated "
        "from getKovoEvbChannelPresentCount(), getKovoEvbTracelength(), "
        "getKovoEvbADCresolution(),...)"},
       block + "ADC data of 6 bytes hold 4 samples, too few for 5 from sample 0"},
      {"both",
       both,
       {"checkConsistency - ERROR - given header length : 25 is NOT what it should be: 23 "
        "(calculated from  eventbody length)",
        "checkConsistency - ERROR - given length : 106 is NOT how it should be: 109 (calculated "
        "from getKovoEvbChannelPresentCount(), getKovoEvbTracelength(), "
        "getKovoEvbADCresolution(),...)",
        "checkConsistency - ERROR - unknown hardware type : 5"},
       block + "hardware type 5 has no samples"},
  };
  builder::Event good;
  good.blocks = {german};
  for (const ReadableCase& c : cases) {
    SCOPED_TRACE(c.name);
    builder::Event odd;
    odd.event_id = 2;
    odd.blocks = {c.block};
    builder::Event third = good;
    third.event_id = 3;
    const builder::Bytes bytes = builder::EventFile().add(good).add(odd).add(third).bytes();
    const size_t second = 40 + builder::encodeEvent(good).size();
    // The messages above name byte 148 as fixed text. The file header's 40 bytes and the good
    // event's 108 lead there.
    ASSERT_EQ(second, 148u);
    // The result must be the same in both modes: resync is for events that cannot be read and must
    // not pass over one that merely breaks a rule.
    for (bool resync : {false, true}) {
      quarvel::RunOptions options;
      options.resync = resync;
      quarvel::Run run;
      ASSERT_TRUE(run.openMemory(bytes.data(), bytes.size(), "r", options));
      EventView event;
      ASSERT_TRUE(run.next(&event));
      EXPECT_TRUE(event.intact());
      EXPECT_TRUE(event.consistent());
      EXPECT_TRUE(event.inconsistencies().empty());
      ASSERT_TRUE(run.next(&event));
      EXPECT_EQ(event.offset(), second);
      // The view is reused, so these values also show that nothing of the intact first event
      // remains in it.
      EXPECT_FALSE(event.intact());
      EXPECT_FALSE(event.consistent());
      EXPECT_EQ(event.inconsistencies(), c.findings);
      const BlockView b = event.block(0);
      EXPECT_EQ(b.isKnownHardware(), c.block.hwType == builder::kGerman);
      EXPECT_EQ(b.hardwareType(), c.block.hwType);
      EXPECT_FALSE(b.isIntact());
      // Thresholds and samples only where the hardware and the data hold them.
      EXPECT_EQ(b.signalThreshold(1).has_value(), b.isKnownHardware());
      uint16_t samples[8];
      // The buffer of 8 is large enough for every case, so the refusal comes from the block and
      // not from the room.
      const Status trace = b.trace(1, samples, 8);
      EXPECT_EQ(trace.code(), RunCode::kNoSamples);
      EXPECT_EQ(trace.message(), c.traceProblem);
      ASSERT_TRUE(run.next(&event));
      EXPECT_EQ(event.eventId(), 3);
      EXPECT_FALSE(run.next(&event));
      EXPECT_EQ(run.status().code(), RunCode::kEnd);
      EXPECT_TRUE(run.skipped().empty());
    }
    // A range's start takes intact events only; a walk started at an event
    // it found takes it.
    quarvel::RunOptions range;
    // The range begins exactly on the odd event, so its being passed over cannot come from a wrong
    // offset.
    range.begin = second;
    quarvel::Run run;
    ASSERT_TRUE(run.openMemory(bytes.data(), bytes.size(), "r", range));
    EventView event;
    ASSERT_TRUE(run.next(&event));
    EXPECT_EQ(event.eventId(), 3);
    range.beginAtEvent = true;
    // The same run is opened a second time and starts afresh with the changed options.
    ASSERT_TRUE(run.openMemory(bytes.data(), bytes.size(), "r", range));
    ASSERT_TRUE(run.next(&event));
    EXPECT_EQ(event.eventId(), 2);
  }
}

TEST(RunObjects, ManyRunsAtOnceKeepTheirOwnPlace) {
  const builder::Bytes a = mixedFile(9, 21);
  const builder::Bytes b = mixedFile(14, 22);
  quarvel::Run first;
  quarvel::Run second;
  ASSERT_TRUE(first.openMemory(a.data(), a.size(), "a"));
  ASSERT_TRUE(second.openMemory(b.data(), b.size(), "b"));
  // A reference walk by a run that has the data to itself. The Walk is returned by value and
  // outlives the local run.
  const testsupport::Walk aloneA = [&] {
    quarvel::Run run;
    run.openMemory(a.data(), a.size(), "a");
    return testsupport::walkWithRun(run);
  }();
  // Interleaved: one event of each in turn, each view read while the other run moves.
  EventView x;
  EventView y;
  std::vector<int> idsA;
  std::vector<int> idsB;
  for (;;) {
    // Both runs are advanced before either view is read, so x is used after the second run has
    // moved. The shorter run ends after 9 events and is asked again until the other has delivered
    // its 14; it must go on answering false.
    const bool moreA = first.next(&x);
    const bool moreB = second.next(&y);
    if (moreA) idsA.push_back(x.eventId());
    if (moreB) idsB.push_back(y.eventId());
    if (!moreA && !moreB) break;
  }
  EXPECT_EQ(idsA.size(), 9u);
  EXPECT_EQ(idsB.size(), 14u);
  // The run stood at its end. Rewound, it has to give the whole walk again, equal to the
  // undisturbed one.
  first.rewind();
  EXPECT_EQ(testsupport::walkWithRun(first).lines, aloneA.lines);
  // A moved run keeps its place.
  quarvel::Run moved = std::move(second);
  // From here on only the new object is used. It has to carry the data and the position, or the 14
  // events would not be found again.
  moved.rewind();
  EXPECT_EQ(testsupport::eventOffsets(moved).size(), 14u);
}

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
// Built only without NDEBUG or with the address sanitizer. gtest runs the statement in a child
// process, so the abort does not end the test program. The expected message is a regular
// expression, hence the escaped parentheses. The block view comes from the first event; the second
// next() makes it stale, and length() is the use that must be caught.
TEST(RunObjectsDeathTest, AViewUsedAfterNextIsCaught) {
  const builder::Bytes bytes = mixedFile(3, 5);
  EXPECT_DEATH(
      {
        quarvel::Run run;
        run.openMemory(bytes.data(), bytes.size(), "kept");
        EventView event;
        run.next(&event);
        const BlockView block = event.block(0);
        run.next(&event);
        (void)block.length();
      },
      "quarvel: a view of run kept was used after next\\(\\), rewind\\(\\) or close\\(\\) of its "
      "run");
}
#endif

}  // namespace
}  // namespace test_run_objects
