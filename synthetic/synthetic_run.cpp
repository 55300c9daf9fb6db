/*
 * Makes events of simulated stations from one seeded generator and writes them to a file one by
 * one. The constructor picks the roster; each call of next advances the clock, draws an event type
 * and a set of stations, and has station fill each block, with trace supplying the samples. They
 * all draw from the same random_, so the order of draws is part of the result: adding, dropping or
 * moving one changes what follows for a given seed.
 */
#include "synthetic/synthetic_run.h"

#include <algorithm>

#include "writer/writer.h"

#include "format/gps_scale.h"
#include "format/hardware_types.h"

namespace quarvel::synthetic {

namespace {

using quarvel::writer::EventSpec;
using quarvel::writer::StationSpec;
using quarvel::writer::Trace;
using quarvel::writer::TriggerKind;

constexpr int64_t kFirstGpsSecond = 1300000000;  // early 2021 on the GPS scale
constexpr int64_t kNanosecondsPerSecond = 1000000000;
constexpr int kPulseSamples = 64;

// The level the noise is centred on and the largest value a sample may take.
struct SampleRange {
  int baseline;
  int highest;
};

SampleRange sampleRange(int hwType) {
  // German samples come back in offset form, Dutch ones raw: both 12 bits
  // around the middle. French samples are words of a 14-bit converter.
  return hwType == LS_HWFR ? SampleRange{8192, 16383} : SampleRange{2048, 4095};
}

// A damped oscillation in fixed point with 14 fractional bits, r = 0.93 and
// w = 0.6: the radio pulse as it looks behind the band-pass filter.
const std::vector<int>& unitPulse() {
  static const std::vector<int> shape = [] {
    constexpr int64_t kOne = 1 << 14;
    constexpr int64_t kTwoRCosW = 25152;
    constexpr int64_t kRSquared = 14170;
    std::vector<int> values(kPulseSamples);
    int64_t previous = 0;
    int64_t current = 1000 * kOne;  // per mille of the amplitude
    for (int& value : values) {
      value = static_cast<int>(current / kOne);
      // The recurrence x[n+1] = 2r cos(w) x[n] - r^2 x[n-1], with both factors scaled by 16384.
      // The division by kOne removes the scale that the product adds. The table starts 1000, 1535,
      // 1491, so the pulse peaks above its first value.
      const int64_t following = (kTwoRCosW * current - kRSquared * previous) / kOne;
      previous = current;
      current = following;
    }
    return values;
  }();
  return shape;
}

// Station trigger kinds that go with the event's kind, as each hardware has them.
std::vector<TriggerKind> stationKinds(bool coin, int hwType, uint16_t eventType) {
  // The order of the tests matters: the external flag wins over calibration, and calibration over
  // random.
  if (hwType == LS_OSPA) return {};
  if (eventType & quarvel::writer::kEventExternalT3Trigger) {
    if (hwType == LS_HWDU) return {coin ? TriggerKind::ExternalSDT3 : TriggerKind::ExternalT3};
    return {TriggerKind::ExternalEl};
  }
  if (eventType & quarvel::writer::kEventCalibTrigger) {
    return {hwType == LS_HWDU ? TriggerKind::Self : TriggerKind::Calib};
  }
  // A French station in a random event falls through to Self.
  if ((eventType & quarvel::writer::kEventRandomTrigger) && hwType != LS_HWFR) {
    return {TriggerKind::Random};
  }
  return {TriggerKind::Self};
}

}  // namespace

// splitmix64: small, fast, and the same sequence on every platform.
uint64_t SyntheticRun::Random::next() {
  // The state moves by a fixed odd step and wraps at 64 bits, so any seed works, zero included.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// highest must not be below lowest. The span counts both ends, 100 for between(0, 99), and must
// not be the full 64-bit range, where it would wrap to 0 and the modulo would divide by zero.
int64_t SyntheticRun::Random::between(int64_t lowest, int64_t highest) {
  const uint64_t span = static_cast<uint64_t>(highest - lowest) + 1;
  return lowest + static_cast<int64_t>(next() % span);
}

bool SyntheticRun::Random::chance(int percent) { return between(0, 99) < percent; }

// The sum of four draws lies within 4 * spread of zero and half of it within 2 * spread: a spread
// of 12 gives -24 to 24, with a standard deviation of about 7.
int SyntheticRun::Random::noise(int spread) {
  int64_t sum = 0;
  for (int i = 0; i < 4; ++i) sum += between(-spread, spread);
  return static_cast<int>(sum / 2);
}

quarvel::writer::FileHeaderSpec syntheticHeader(const SyntheticRunSettings& settings) {
  quarvel::writer::FileHeaderSpec header;
  header.runId = settings.runId;
  header.fileId = settings.fileId;
  return header;
}

SyntheticRun::SyntheticRun(const SyntheticRunSettings& settings)
    : settings_(settings), random_(settings.seed), seconds_(kFirstGpsSecond) {
  // Every hardware type in several versions, one of them in the old layout.
  static const Station kFullRoster[] = {
      {3, LS_HWDU, 2, true, 0x3, 512},  {4, LS_HWDU, 1, true, 0x3, 512},
      {5, LS_HWDU, 2, false, 0x1, 256}, {11, LS_HWNL, 3, true, 0x3, 384},
      {12, LS_HWNL, 6, true, 0xF, 256}, {13, LS_HWNL, 2, true, 0x1, 256},
      {21, LS_HWFR, 1, true, 0x3, 320}, {23, LS_HWFR, 2, true, 0x1, 320},
      {31, LS_OSPA, 0, true, 0x0, 0},
  };
  for (const Station& member : kFullRoster) {
    // An empty set keeps the whole roster. A set that matches no station leaves it empty, and the
    // events then have no blocks.
    if (settings.hardware.empty() || settings.hardware.count(member.hwType) != 0) {
      roster_.push_back(member);
    }
  }
}

Trace SyntheticRun::trace(int hwType, int tracelength, int pulseAt, int amplitude) {
  const SampleRange range = sampleRange(hwType);
  const int spread = hwType == LS_HWFR ? 24 : 12;
  const std::vector<int>& pulse = unitPulse();
  Trace samples(static_cast<size_t>(tracelength));
  for (int i = 0; i < tracelength; ++i) {
    int value = range.baseline + random_.noise(spread);
    const int offset = i - pulseAt;
    // The pulse is in thousandths: an amplitude of 500 adds 767 at its second sample (1535 * 500 /
    // 1000). A pulse that starts near the end is cut off with the trace.
    if (offset >= 0 && offset < kPulseSamples) value += pulse[offset] * amplitude / 1000;
    // Clamping has to come before the cast, or a negative value would wrap to a large sample.
    samples[static_cast<size_t>(i)] = static_cast<uint16_t>(std::clamp(value, 0, range.highest));
  }
  return samples;
}

StationSpec SyntheticRun::station(const Station& member, const EventSpec& event) {
  StationSpec spec;
  spec.lsid = member.lsid;
  spec.hwType = member.hwType;
  spec.hwVersion = member.hwVersion;
  // Keeps the low 16 bits, so event 65537 has number 1 here.
  spec.eventNr = static_cast<uint16_t>(event.eventId);
  spec.samplingFreq = quarvel::format::samplingFrequencyOf(member.hwType);
  spec.channelMask = member.channelMask;
  // Stations see the shower within a few microseconds of the event time.
  int64_t nanoseconds = event.nanoseconds + random_.between(-3000, 3000);
  int64_t seconds = event.seconds;
  // The shift is at most 3000 ns, so one carry or borrow is enough: 1000 - 3000 = -2000 becomes
  // 999998000 in the second before.
  if (nanoseconds < 0) {
    nanoseconds += kNanosecondsPerSecond;
    --seconds;
  } else if (nanoseconds >= kNanosecondsPerSecond) {
    nanoseconds -= kNanosecondsPerSecond;
    ++seconds;
  }
  spec.gpsSeconds =
      static_cast<uint32_t>(seconds) + (member.versionWord ? 0 : quarvel::format::kUtcToGpsOffset);
  spec.gpsNanoseconds = static_cast<uint32_t>(nanoseconds);
  // Goes with the shifted seconds above: a station of the old layout has both a UTC stamp and no
  // version word.
  if (!member.versionWord) spec.version.reset();
  // The coin is drawn for every station, even where stationKinds ignores it, so the number of
  // draws here does not depend on hardware or event type.
  spec.triggerKinds = stationKinds(random_.chance(50), member.hwType, event.eventType);

  if (member.hwType == LS_HWDU || member.hwType == LS_HWFR) {
    spec.signalThresholds[0] = static_cast<uint16_t>(random_.between(100, 400));
    if (member.channelMask & 0x2) {
      spec.signalThresholds[1] = static_cast<uint16_t>(random_.between(100, 400));
    }
  }
  if (member.hwType == LS_HWNL) {
    // All four channels get thresholds, whatever the channel mask says.
    for (int channel = 0; channel < 4; ++channel) {
      spec.signalThresholds[channel] = static_cast<uint16_t>(random_.between(200, 600));
      spec.noiseThresholds[channel] = static_cast<uint16_t>(random_.between(20, 60));
    }
  }
  // A roster length of 0 means no traces, and a chosen trace length does not change that.
  if (member.tracelength > 0) {
    // A chosen trace length is rounded up to a multiple of 4, as 12-bit packing needs.
    const int tracelength =
        settings_.tracelength > 0 ? (settings_.tracelength + 3) / 4 * 4 : member.tracelength;
    // The pulse starts between a third and half of the trace, 170 to 256 for 512 samples, which
    // leaves noise before it.
    const int pulseAt = static_cast<int>(random_.between(tracelength / 3, tracelength / 2));
    spec.triggerPos = static_cast<uint16_t>(pulseAt);
    // French samples span a range four times as wide, so their pulses are scaled to match.
    const int amplitude =
        static_cast<int>(random_.between(200, 800)) * (member.hwType == LS_HWFR ? 4 : 1);
    for (int channel = 0; channel < 4; ++channel) {
      // Traces are appended in increasing channel number, one per set bit; an absent channel takes
      // no draws.
      if (!(member.channelMask & (1 << channel))) continue;
      // The channels see the pulse with different strengths.
      const int share = static_cast<int>(random_.between(30, 100));
      spec.traces.push_back(trace(member.hwType, tracelength, pulseAt, amplitude * share / 100));
    }
  }
  return spec;
}

EventSpec SyntheticRun::next() {
  // Events follow one another at irregular intervals of up to a few seconds.
  nanoseconds_ += random_.between(1000000, 3 * kNanosecondsPerSecond);
  // At least 1 ms is added per event, so times strictly increase; the sum stays below 4 seconds,
  // so up to 3 are carried.
  seconds_ += nanoseconds_ / kNanosecondsPerSecond;
  nanoseconds_ %= kNanosecondsPerSecond;

  EventSpec event;
  ++made_;
  event.runId = settings_.runId;
  event.eventId = made_;
  event.runEventId = made_;
  event.seconds = static_cast<int32_t>(seconds_);
  event.nanoseconds = static_cast<int32_t>(nanoseconds_);
  // One roll picks the type: 70 % self-triggered, 15 % external, 8 % random and 7 % calibration.
  const int64_t roll = random_.between(0, 99);
  event.eventType = roll < 70   ? quarvel::writer::kEventSelfTriggered
                    : roll < 85 ? quarvel::writer::kEventExternalT3Trigger
                    : roll < 93 ? quarvel::writer::kEventRandomTrigger
                                : quarvel::writer::kEventCalibTrigger;

  // A random part of the roster, at least two stations when there are two.
  std::vector<const Station*> chosen;
  for (const Station& member : roster_) {
    if (random_.chance(60)) chosen.push_back(&member);
  }
  // Tops up in roster order when the draws chose too few: if none was chosen from the full roster,
  // stations 3 and 4 are taken. A roster of one station gives one.
  const size_t least = std::min<size_t>(2, roster_.size());
  for (const Station& member : roster_) {
    if (chosen.size() >= least) break;
    if (std::find(chosen.begin(), chosen.end(), &member) == chosen.end()) chosen.push_back(&member);
  }
  // Besides ordering the blocks, this fixes the order in which the stations draw their random
  // numbers. No two share an lsid, so the result is unique.
  std::sort(chosen.begin(), chosen.end(),
            [](const Station* a, const Station* b) { return a->lsid < b->lsid; });
  // station reads the event's time, id and type, so these must be set before this loop.
  for (const Station* member : chosen) event.stations.push_back(station(*member, event));
  return event;
}

quarvel::writer::Status writeSyntheticRun(const std::string& path,
                                          const SyntheticRunSettings& settings, long* blocks) {
  quarvel::writer::FileWriter writer;
  quarvel::writer::Status status = writer.open(path, syntheticHeader(settings));
  if (!status) return status;
  SyntheticRun run(settings);
  long written = 0;
  // Stops at the first event that fails to be written.
  for (int i = 0; i < settings.events && status; ++i) {
    const quarvel::writer::EventSpec event = run.next();
    written += static_cast<long>(event.stations.size());
    status = writer.writeEvent(event);
  }
  // The writer is closed after a failed write too, but the write's error is the one returned.
  const quarvel::writer::Status closed = writer.close();
  if (blocks != nullptr) *blocks = written;
  return !status ? status : closed;
}

}  // namespace quarvel::synthetic
