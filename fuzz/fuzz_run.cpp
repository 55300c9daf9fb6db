// Run objects on any input: the first byte chooses resync and a split point,
// the rest is the run. The run is walked from memory and from a file (the
// file's sliding window must see the same events and skipped ranges), every
// field, threshold, trigger kind and trace of every block is taken, and the
// walk is checked for order: events in increasing offsets inside the input,
// skipped ranges in order between them, and two byte ranges each yielding only
// events that begin in it, or past its end events no range begins at.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/run.h"

namespace {

volatile uint64_t sink = 0;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_run: %s\n", what);
    std::abort();
  }
}

struct Walked {
  std::vector<uint64_t> offsets;
  std::vector<quarvel::SkippedRange> skipped;
  quarvel::RunCode end;
};

void takeBlock(const quarvel::BlockView& block, std::vector<uint16_t>* samples) {
  uint64_t x = block.length() ^ block.eventNr() ^ block.lsIdWord() ^ block.headerLength() ^
               block.storedGpsSeconds() ^ block.gpsSeconds() ^ block.gpsNanoseconds() ^
               block.triggerFlag() ^ block.triggerPos() ^ block.samplingFreq() ^
               block.channelMask() ^ block.adcResolution() ^ block.traceLength() ^ block.version() ^
               block.lsid() ^ block.hardwareType() ^ block.hardwareVersion() ^
               block.hasVersionWord() ^ block.isSpecialGermanBlock() ^ block.infoWordCount() ^
               block.adcByteCount() ^ block.offset() ^ block.isKnownHardware() ^
               static_cast<uint64_t>(block.expectedHeaderLength()) ^ block.isIntact();
  x ^= block.isSelfTriggered() ^ block.isExternalElTrigger() ^ block.isCalibTrigger() ^
       block.isRandomTrigger() ^ block.isExternalT3Trigger() ^ block.isExternalFdT3Trigger() ^
       block.isExternalGuiT3Trigger() ^ block.isExternalSdT3Trigger();
  const int infoWords = block.infoWordCount();
  for (int i = 0; i < infoWords; ++i) x ^= block.infoWords()[i];
  const uint8_t* adc = reinterpret_cast<const uint8_t*>(block.adcData());
  for (int i = 0; i < block.adcByteCount(); ++i) x ^= adc[i];
  for (int channel = 0; channel <= 5; ++channel) {
    x ^= block.signalThreshold(channel).value_or(1) ^ block.noiseThreshold(channel).value_or(2);
    if (block.trace(channel, samples->data(), samples->size())) {
      for (uint16_t i = 0; i < block.traceLength(); ++i) x ^= (*samples)[i];
    }
    const uint16_t* french = block.frenchTrace(channel);
    if (french != nullptr) {
      for (uint16_t i = 0; i < block.traceLength(); ++i) x ^= french[i];
    }
  }
  if (block.traces(samples->data(), samples->size())) x ^= (*samples)[0];
  // Too small a buffer is refused, never overrun.
  x ^= static_cast<uint64_t>(block.traces(samples->data(), 1).code());
  sink = sink ^ x;
}

Walked walk(quarvel::Run& run, uint64_t size, uint64_t begin, uint64_t end) {
  Walked walked;
  static std::vector<uint16_t> samples(4 * 65536);
  quarvel::EventView event;
  while (run.next(&event)) {
    // Past its end a range walks on to where the next begins: an intact
    // event with blocks.
    require(event.offset() >= 40 && event.offset() >= begin &&
                (event.offset() < end || !event.intact() || event.blockCount() == 0),
            "an event outside its range");
    require(event.offset() + static_cast<uint64_t>(event.length()) <= size,
            "an event past the end");
    require(walked.offsets.empty() || event.offset() > walked.offsets.back(),
            "events out of order");
    require(event.blockCount() == static_cast<size_t>(event.lsCount()), "a block count");
    sink = sink ^ event.inconsistencies().size() ^ event.consistent();
    sink = sink ^ event.gpsSeconds() ^ event.eventType() ^ event.eventVersion() ^
           event.isSelfTriggered() ^ event.isExternalT3Trigger() ^ event.additionalInfo(1);
    for (quarvel::BlockView block : event) takeBlock(block, &samples);
    walked.offsets.push_back(event.offset());
  }
  walked.skipped = run.skipped();
  walked.end = run.status().code();
  require(walked.end != quarvel::RunCode::kOk, "a walk that ends with success");
  for (size_t i = 0; i < walked.skipped.size(); ++i) {
    require(walked.skipped[i].begin < walked.skipped[i].end, "an empty skipped range");
    require(i == 0 || walked.skipped[i - 1].end <= walked.skipped[i].begin,
            "skipped ranges out of order");
  }
  return walked;
}

std::string scratchFile() {
  static std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/quarvel-fuzz-run-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const uint8_t* bytes = data + 1;
  const size_t length = size - 1;
  quarvel::RunOptions options;
  options.resync = (choice & 1) != 0;

  quarvel::Run memory;
  memory.openMemory(bytes, length, "fuzz", options);
  const Walked whole = walk(memory, length, 0, UINT64_MAX);

  FILE* file = std::fopen(scratchFile().c_str(), "wb");
  if (file == nullptr) std::abort();
  const bool written = std::fwrite(bytes, 1, length, file) == length;
  if (std::fclose(file) != 0 || !written) std::abort();
  quarvel::Run fromFile;
  require(static_cast<bool>(fromFile.open(scratchFile(), options)), "the file cannot be opened");
  const Walked again = walk(fromFile, length, 0, UINT64_MAX);
  require(again.offsets == whole.offsets && again.end == whole.end &&
              again.skipped.size() == whole.skipped.size(),
          "the file and memory walks differ");

  // Two byte ranges split at a point the input chooses.
  const uint64_t split = 40 + (choice >> 1) * static_cast<uint64_t>(length) / 128;
  quarvel::RunOptions first = options;
  first.end = split;
  quarvel::RunOptions second = options;
  second.begin = split;
  quarvel::Run part;
  part.openMemory(bytes, length, "fuzz", first);
  walk(part, length, 0, split);
  part.openMemory(bytes, length, "fuzz", second);
  walk(part, length, split, UINT64_MAX);
  return 0;
}
