// Writes the seed corpora of the fuzz targets into <dir>/<target>/: event
// files with blocks of every hardware type and version, the special German
// block, empty events and cut files; T2 and T3 messages; file names.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

void readerSeeds(const std::string& dir) {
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
      writeSeed(dir, "kind" + std::to_string(n++), file.bytes());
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
  writeSeed(dir, "mixed", all);
  writeSeed(dir, "cut-in-block", Bytes(all.begin(), all.begin() + 40 + 44 + 20));
  writeSeed(dir, "header-only", Bytes(all.begin(), all.begin() + 40));
  EventFile emptyOnly;
  emptyOnly.add(empty);
  writeSeed(dir, "empty-event", emptyOnly.bytes());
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
  for (const std::string& dir : {root, reader, messages, names}) mkdir(dir.c_str(), 0755);
  readerSeeds(reader);
  messageSeeds(messages);
  nameSeeds(names);
  return 0;
}
