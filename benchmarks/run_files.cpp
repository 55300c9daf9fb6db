/*
 * Generates reproducible run files for benchmarks and counts the events and samples they hold.
 * Each station block gets seeded, synthetic traces that are packed for its hardware; blocks form
 * event shapes, and write() repeats whole cycles of those shapes until the requested size is
 * reached. The constructor makes the directory and the two main files at once, while the other
 * files are written on first request and then served from maps. The destructor deletes the
 * recorded files, then the directory.
 */
#include "benchmarks/run_files.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "testing/builder/adc_packing.h"
#include "testing/builder/large_files.h"

namespace bench {

namespace {

// A small deterministic generator, so that every run measures the same files.
class Noise {
 public:
  // The added 1 gives seed 0 the state 1; a state of 0 would make next() return 0 for good.
  explicit Noise(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  uint32_t state_;
};

// A radio trace: a baseline with noise and one pulse, within `maxValue`.
std::vector<uint16_t> trace(uint16_t tracelength, uint16_t maxValue, uint32_t seed) {
  Noise noise(seed);
  std::vector<uint16_t> samples(tracelength);
  const int baseline = maxValue / 2;
  // `tracelength` must not be 0, as it is the divisor for the pulse position.
  const int pulseAt = static_cast<int>(noise.next() % tracelength);
  for (int i = 0; i < tracelength; ++i) {
    int value = baseline + static_cast<int>(noise.next() % 64) - 32;
    const int distance = i - pulseAt;
    // The pulse alternates in sign and fades over 40 samples: +800, -780, +760, down to -20; near
    // the end of the trace it is cut short.
    if (distance >= 0 && distance < 40) value += (40 - distance) * (distance % 2 == 0 ? 20 : -20);
    if (value < 0) value = 0;
    if (value > maxValue) value = maxValue;
    samples[i] = static_cast<uint16_t>(value);
  }
  return samples;
}

builder::Block stationBlock(uint8_t lsid, uint8_t hwType, uint8_t hwVersion, uint16_t tracelength,
                            uint32_t seed) {
  builder::Block block;
  block.lsid = lsid;
  block.hwType = hwType;
  block.hwVersion = hwVersion;
  block.event_nr = static_cast<uint16_t>(seed);
  block.gpsSeconds = 1000000000u + seed;
  block.gpsNanoseconds = (seed * 7919u) % 1000000000u;
  block.trigger_flag = 0x0001;
  block.trigger_pos = static_cast<uint16_t>(tracelength / 2);
  block.sampling_freq = 180;
  block.channel_mask = 0xF;
  block.ADC_resolution = builder::adcResolution(hwType);
  block.tracelength = tracelength;
  block.version = 2;
  // Info blocks long enough that every block carries its version word, as
  // current station firmware writes them.
  const size_t infoWords = hwType == builder::kDutch ? 19 : hwType == builder::kGerman ? 12 : 8;
  block.info.resize(infoWords);
  for (size_t i = 0; i < infoWords; ++i) block.info[i] = static_cast<uint16_t>(seed + i);
  // Traces other than French ones stay within 12 bits, 0 to 4095.
  const uint16_t maxValue = hwType == builder::kFrench ? 0xFFFF : 0x0FFF;
  builder::Traces traces;
  for (uint32_t channel = 0; channel < 4; ++channel) {
    // Four trace seeds per block seed, so blocks with different small seeds share none: seed 5
    // uses 20 to 23.
    traces.push_back(trace(tracelength, maxValue, seed * 4 + channel));
  }
  block.adc = builder::packAdc(hwType, hwVersion, traces);
  return block;
}

std::string makeDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quarvel-bench-XXXXXX";
  // mkdtemp() overwrites the X characters in place, so `pattern` afterwards holds the real
  // directory name.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "quarvel_bench: cannot create a directory like %s\n", pattern.c_str());
    std::exit(1);
  }
  return pattern;
}

uint64_t samplesOf(const builder::Event& event) {
  uint64_t samples = 0;
  for (const builder::Block& block : event.blocks) {
    // Only the low four mask bits count as channels; mask 0xF with 2048 samples gives 8192.
    samples +=
        static_cast<uint64_t>(__builtin_popcount(block.channel_mask & 0xF)) * block.tracelength;
  }
  return samples;
}

}  // namespace

std::vector<builder::Event> mixedEventShapes() {
  // Hardware of the four stations and samples per channel, varied from event
  // to event the way a mixed array delivers them.
  const uint8_t hardware[4][4] = {
      {builder::kGerman, builder::kDutch, builder::kFrench, builder::kGerman},
      {builder::kDutch, builder::kFrench, builder::kGerman, builder::kDutch},
      {builder::kFrench, builder::kGerman, builder::kDutch, builder::kFrench},
      {builder::kGerman, builder::kGerman, builder::kDutch, builder::kFrench},
  };
  const uint16_t lengths[] = {1000, 1024, 1536, 2048, 1200, 1800, 2000, 1280};
  std::vector<builder::Event> shapes;
  for (uint32_t s = 0; s < 16; ++s) {
    builder::Event event;
    event.run_id = 4242;
    event.event_type = 0x0001;
    event.event_version = 2;
    for (uint32_t station = 0; station < 4; ++station) {
      const uint8_t hwType = hardware[s % 4][station];
      const uint8_t hwVersion = hwType == builder::kDutch ? 3 : 2;
      // Hardware repeats after 4 shapes and lengths after 8, so shapes 8 to 15 differ from 0 to 7
      // only in what the seed sets. For s = 5 the stations get 1800, 1000, 2048 and 2000 samples.
      const uint16_t tracelength = lengths[(s + station * 3) % 8];
      event.blocks.push_back(stationBlock(static_cast<uint8_t>(10 + station), hwType, hwVersion,
                                          tracelength, s * 4 + station));
    }
    shapes.push_back(event);
  }
  return shapes;
}

builder::Event uniformEvent(uint8_t hwType, uint8_t hwVersion, uint16_t tracelength) {
  builder::Event event;
  event.run_id = 4242;
  for (uint32_t station = 0; station < 4; ++station) {
    event.blocks.push_back(stationBlock(static_cast<uint8_t>(10 + station), hwType, hwVersion,
                                        tracelength, 100 + station));
  }
  return event;
}

// `dir_` must be set before the body runs, since write() builds its paths from it.
RunFiles::RunFiles(uint64_t largeBytes) : dir_(makeDirectory()) {
  const std::vector<builder::Event> shapes = mixedEventShapes();
  large_ = write("kv004242.f0001", shapes, largeBytes);
  small_ = write("kv004242.f0002", shapes, largeBytes / 4);
}

RunFiles::~RunFiles() {
  std::remove(large_.path.c_str());
  std::remove(small_.path.c_str());
  for (const auto& entry : single_) std::remove(entry.second.path.c_str());
  for (const auto& entry : sized_) std::remove(entry.second.path.c_str());
  // rmdir() removes only an empty directory, so the files have to go first.
  rmdir(dir_.c_str());
}

RunFile RunFiles::write(const std::string& name, const std::vector<builder::Event>& shapes,
                        uint64_t atLeastBytes) {
  uint64_t perCycle = 0;
  uint64_t samplesPerCycle = 0;
  for (const builder::Event& event : shapes) {
    perCycle += event.effectiveLength();
    samplesPerCycle += samplesOf(event);
  }
  if (perCycle == 0) perCycle = 1;  // no shapes: a file of the header alone
  // Rounds up to whole cycles, so the sample total stays exact: with 1000 bytes per cycle, 2500
  // bytes need 3 cycles.
  const size_t cycles = static_cast<size_t>((atLeastBytes + perCycle - 1) / perCycle);
  const size_t count = cycles * shapes.size();

  RunFile file;
  file.path = dir_ + "/" + name;
  builder::FileHeader header;
  header.run_id = 4242;
  header.first_event_id = 1;
  header.last_event_id = static_cast<int32_t>(count);
  const builder::FileLayout layout =
      builder::writeEventStream(file.path, header, count, [&](size_t i) {
        // Works on a copy so that the shared shape stays unchanged.
        builder::Event event = shapes[i % shapes.size()];
        event.event_id = static_cast<int32_t>(i + 1);
        event.run_ev_id = static_cast<int32_t>(i + 1);
        // Events lie 10 ms apart, 100 to a second: i = 250 gives 1300000002 s and 500000000 ns.
        event.seconds = static_cast<int32_t>(1300000000 + i / 100);
        event.nanoseconds = static_cast<int32_t>((i % 100) * 10000000);
        return event;
      });
  file.bytes = layout.size;
  file.events = count;
  file.samples = samplesPerCycle * cycles;
  return file;
}

// Map references stay valid across later insertions, so callers may keep the result while this
// object lives.
const RunFile& RunFiles::sized(uint64_t bytes) {
  const auto known = sized_.find(bytes);
  if (known != sized_.end()) return known->second;
  // Entries are never erased, so the map's size gives each new file an unused number, from 1000
  // up.
  const std::string name = "kv004242.f" + std::to_string(1000 + sized_.size());
  return sized_.emplace(bytes, write(name, mixedEventShapes(), bytes)).first->second;
}

const RunFile& RunFiles::singleHardware(uint8_t hwType, uint8_t hwVersion) {
  const uint16_t key = static_cast<uint16_t>(hwType << 8 | hwVersion);
  const auto known = single_.find(key);
  if (known != single_.end()) return known->second;
  const builder::Event event = uniformEvent(hwType, hwVersion, 2048);
  RunFile file;
  file.path = dir_ + "/single-" + std::to_string(hwType) + "-" + std::to_string(hwVersion);
  builder::EventFile().add(event).writeTo(file.path);
  file.bytes = static_cast<uint64_t>(builder::fileSize(file.path));
  file.events = 1;
  // Four stations with four channels of 2048 samples make 32768.
  file.samples = samplesOf(event);
  return single_.emplace(key, file).first->second;
}

}  // namespace bench
