// Writes the seed corpora of the fuzz targets into <dir>/<target>/: event
// files with blocks of every hardware type and version, the special German
// block, empty events and cut files; T2 and T3 messages; file names.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz/fuzz_api_input.h"
#include "testing/builder/event_file_builder.h"
#include "testing/builder/traced_block.h"

namespace {

using builder::Block;
using builder::Bytes;
using builder::Event;
using builder::EventFile;

// A traced block as the DAQ writes it, at 180 MHz.
Block tracedBlock(uint8_t lsid, uint8_t hwType, uint8_t hwVersion, uint16_t mask, uint16_t samples,
                  size_t infoWords) {
  Block block = builder::tracedBlock(lsid, hwType, hwVersion, mask, samples, infoWords, lsid);
  block.sampling_freq = 180;
  return block;
}

void writeSeed(const std::string& dir, const std::string& name, const Bytes& bytes) {
  builder::writeBytes(dir + "/" + name, bytes);
}

// fuzz_reader takes the log level from the first byte of its input.
int readerSeeds = 0;
void writeReaderSeed(const std::string& dir, const std::string& name, const Bytes& file) {
  Bytes bytes = {static_cast<uint8_t>(readerSeeds++ % 4)};
  bytes.insert(bytes.end(), file.begin(), file.end());
  writeSeed(dir, name, bytes);
}

void readerFiles(const std::string& dir, std::vector<Bytes>* files) {
  struct Kind {
    uint8_t hwType, hwVersion;
    size_t infoWords;
  };
  const std::vector<Kind> kinds = {{builder::kGerman, 0, 0},  {builder::kGerman, 0, 12},
                                   {builder::kGerman, 2, 12}, {builder::kDutch, 0, 19},
                                   {builder::kDutch, 2, 19},  {builder::kDutch, 3, 19},
                                   {builder::kFrench, 1, 12}, {builder::kFrench, 4, 2},
                                   {builder::kOspa, 0, 4},    {builder::kUnknown0, 0, 0}};
  int n = 0;
  for (const Kind& kind : kinds) {
    for (uint16_t mask : {0x1, 0x5, 0xF}) {
      Event event;
      event.event_id = 10 + n;
      event.blocks.push_back(tracedBlock(5, kind.hwType, kind.hwVersion, mask, 8, kind.infoWords));
      EventFile file;
      file.add(event);
      writeReaderSeed(dir, "kind" + std::to_string(n++), file.bytes());
      files->push_back(file.bytes());
    }
  }
  // One event mixing every kind, followed by an empty event and the special
  // German block.
  Event mixed;
  uint8_t lsid = 1;
  for (const Kind& kind : kinds) {
    mixed.blocks.push_back(
        tracedBlock(lsid++, kind.hwType, kind.hwVersion, 0x3, 6, kind.infoWords));
  }
  Event empty;
  empty.event_id = 2;
  Event special;
  special.event_id = 3;
  special.blocks.push_back(builder::specialGermanBlock());
  EventFile file;
  file.add(mixed).add(empty).add(special);
  const Bytes all = file.bytes();
  writeReaderSeed(dir, "mixed", all);
  const Bytes cut(all.begin(), all.begin() + 40 + 44 + 20);
  writeReaderSeed(dir, "cut-in-block", cut);
  writeReaderSeed(dir, "header-only", Bytes(all.begin(), all.begin() + 40));
  EventFile emptyOnly;
  emptyOnly.add(empty);
  writeReaderSeed(dir, "empty-event", emptyOnly.bytes());
  files->insert(files->end(), {all, cut, emptyOnly.bytes()});
}

Bytes words(const std::vector<uint16_t>& values) {
  Bytes bytes;
  for (uint16_t v : values) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  return bytes;
}

void messageSeeds(const std::string& dir) {
  // A T2 message of 13 words: envelope, LSID, t0 words 2 and 1, 4 entries.
  writeSeed(
      dir, "t2",
      words({13, 1, 17, 2, 1, 0x0201, 0x0403, 0x0605, 0x0807, 0x0A09, 0x0C0B, 0x0E0D, 0x100F}));
  // A T3 list message of 9 words: evno 300, stations 5 and 122.
  writeSeed(dir, "t3", words({9, 2, 300, 5, 0x0201, 0x0003, 122, 0x0504, 0x0006}));
  writeSeed(dir, "short", words({3, 1, 0}));
  // In-memory T3 list: length 20 (2 entries), evno 300, then the entries.
  writeSeed(dir, "list", words({20, 0, 300, 0, 5, 0, 7, 0, 122, 0, 9, 0}));
}

void nameSeeds(const std::string& dir) {
  int n = 0;
  for (const char* name :
       {"kv000123.f0001", "kvt000123.f0001", "kvc001234.f0012", "/data/run/kv000123.f0001",
        "xx000123.f0001", "kv000000.f0000", "kv00012345f0001", "kv"}) {
    const std::string text(name);
    writeSeed(dir, "name" + std::to_string(n++), Bytes(text.begin(), text.end()));
  }
}

// A program that goes through the whole interface once: reads on open, every
// getter and trace of the blocks, selections in and out of range, dumps,
// the consistency check, an extraction read back, the event class, log
// settings and file names.
Bytes sessionProgram(uint8_t variant) {
  using fuzzapi::Op;
  const auto op = [](Op o) { return static_cast<uint8_t>(o); };
  // One operation a row: the Op, then the bytes it consumes.
  const std::vector<Bytes> steps = {
      {op(Op::kOpen), 2},  // unbuffered, read on open, the source
      {op(Op::kBlockGetters)},
      {op(Op::kTrace), 2},      // channel 1
      {op(Op::kTrace), 3 | 8},  // channel 2 through its own getter
      {op(Op::kChannels), 2},   // channel 1
      {op(Op::kSelect), 1},     // the next block
      {op(Op::kBlockGetters)},
      {op(Op::kTrace), 4},      // channel 3
      {op(Op::kSelect), 2, 8},  // index 199
      {op(Op::kSelect), 3, 6},  // identifier 5
      {op(Op::kSelect), 4, 7},  // the index of identifier 22
      {op(Op::kDumps), 0},      // the selected block
      {op(Op::kDumps), 2},      // the current event
      {op(Op::kDumps), 4},      // the file header
      {op(Op::kEventGetters)},
      {op(Op::kConsistency), 1},
      {op(Op::kExtraction), 4 * 4},  // to the copy
      {op(Op::kExtraction), 1},
      {op(Op::kEventNew), 0, 4, 0, 0, 0, 0, 0, 0, 0, 0},     // a copy of the current event
      {op(Op::kEventNew), 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 4},  // KovoEvent(3)
      {op(Op::kWriteLSData), 1, 0, 28},                      // the selected block at 0
      {op(Op::kWriteLSData), 1, 1, 29, 1},                   // block 1 at 1
      {op(Op::kEventCopy), 1, 2, 0},                         // copy construction
      {op(Op::kEventCopy), 1, 0, 1},                         // assignment
      {op(Op::kDumps), 1, 2, 0},                             // a copied block
      {op(Op::kRemoveLS), 1, 3},
      {op(Op::kWalk), 3},
      {op(Op::kKeptTraces), 0},
      {op(Op::kIoMode), 1},  // buffered, the file still open
      {op(Op::kWalk), 2},
      {op(Op::kExtraction), 1},
      {op(Op::kExtraction), 3},      // close
      {op(Op::kLogLevel), 3},        // level 2
      {op(Op::kLogSettings), 4, 5},  // a line buffer of 1024
      {op(Op::kLogLines), 0, 5, 'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0},
      {op(Op::kFileNames), 14, 'k', 'v', '0', '0', '0', '1', '2', '3', '.', 'f', '0', '0', '0', '1',
       1},
      {op(Op::kOpen), 1 | 2 | (2 << 2)},  // the extracted copy, buffered
      {op(Op::kWalk), 4},
      {op(Op::kRead), 0},
      {op(Op::kRead), 1},
      {op(Op::kRead), 2},
      {op(Op::kMisc), 1, 2, 3, 4},
      {op(Op::kKeptTraces), 1},
      {op(Op::kClose)},
  };
  Bytes program = {static_cast<uint8_t>(variant % 4)};  // the log byte
  for (const Bytes& step : steps) program.insert(program.end(), step.begin(), step.end());
  return program;
}

void apiSeeds(const std::string& dir, const std::vector<Bytes>& files) {
  int n = 0;
  for (const Bytes& file : files) {
    const size_t size = file.size() < 0xFFFF ? file.size() : 0xFFFF;
    Bytes input = {0, static_cast<uint8_t>(size & 0xFF), static_cast<uint8_t>(size >> 8)};
    input.insert(input.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    const Bytes program = sessionProgram(static_cast<uint8_t>(n));
    input.insert(input.end(), program.begin(), program.end());
    writeSeed(dir, "raw" + std::to_string(n++), input);
  }
  // Structured: one event of blocks of every kind, then events of each kind
  // alone; no change to the bytes.
  for (uint8_t kind = 0; kind < 7; ++kind) {
    Bytes input = {1, 0, 1, 4, 0};  // header as built; 2 events; the first of 4 blocks
    // Kind 6 is the special German block, which takes its version and its
    // extra word from the parameters as well.
    const auto block = [&input](uint8_t blockKind, std::initializer_list<uint8_t> rest) {
      input.push_back(blockKind);
      input.insert(input.end(), rest);
      if (blockKind == 6) input.insert(input.end(), {5, 0, 0xEF, 0xBE});
    };
    for (uint8_t b = 0; b < 4; ++b) {
      block(static_cast<uint8_t>((kind + b) % 7), {b, 0x5, 8, static_cast<uint8_t>(12 + b), 0});
    }
    input.insert(input.end(), {1, 0});  // the second event: 1 block
    block(kind, {3, 0xF, 6, 19, 0});
    input.push_back(0);  // the bytes unchanged
    input.insert(input.end(), {0, 0, 0, 0});
    const Bytes program = sessionProgram(kind);
    input.insert(input.end(), program.begin(), program.end());
    writeSeed(dir, "structured" + std::to_string(kind), input);
  }
}

// fuzz_run takes resync and a split point from the first byte: every event
// file as it is and damaged by zeroed bytes and by inserted garbage.
void runSeeds(const std::string& dir, const std::vector<Bytes>& files) {
  int n = 0;
  for (const Bytes& file : files) {
    std::vector<Bytes> variants = {file};
    if (file.size() > 120) {
      Bytes zeroed = file;
      for (size_t i = 60; i < 100; ++i) zeroed[i] = 0;
      variants.push_back(zeroed);
      Bytes inserted = file;
      const Bytes garbage = {0x2C, 0, 0, 0, 0xFF, 0x13, 0x07, 0x00, 0x99};
      inserted.insert(inserted.begin() + static_cast<long>(file.size() / 2), garbage.begin(),
                      garbage.end());
      variants.push_back(inserted);
    }
    for (const Bytes& variant : variants) {
      Bytes input = {static_cast<uint8_t>((n * 37) % 256 | 1)};
      input.insert(input.end(), variant.begin(), variant.end());
      writeSeed(dir, "run-" + std::to_string(n++), input);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quarvel_fuzz_seeds DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string reader = root + "/fuzz_reader";
  const std::string messages = root + "/fuzz_messages";
  const std::string names = root + "/fuzz_file_names";
  const std::string api = root + "/fuzz_api";
  const std::string run = root + "/fuzz_run";
  for (const std::string& dir : {root, reader, messages, names, api, run}) {
    mkdir(dir.c_str(), 0755);
  }
  std::vector<Bytes> files;
  readerFiles(reader, &files);
  apiSeeds(api, files);
  runSeeds(run, files);
  messageSeeds(messages);
  nameSeeds(names);
  return 0;
}
