/*
 * Walks a run file event by event and block by block, either through the global getter functions
 * or through run objects, and adds up what it reads so that the two ways can be compared.
 * walkFile() leaves the open file, the current event and the selected block in the library's
 * global state, so the getters in eventFields() and blockFields() take no arguments and must
 * follow the call that selects their event or block. walkRun() keeps that state in local objects
 * instead. takeTracesOfEventInMemory() needs an event that its caller has already loaded.
 */
#include "benchmarks/library_walks.h"

#include <cstdlib>

#include <vector>

#include "reader/quarvel.h"
#include "run/run.h"

namespace bench {

namespace {

// The fields must stay the same as those walkRun() adds per block, because the benchmark's check
// compares both totals. Widening the first operand makes the additions 64-bit.
uint64_t blockFields() {
  return uint64_t{getKovoEvbLength()} + getKovoEvbEventNr() + getKovoEvbLsId() +
         getKovoEvbHeaderLength() + getKovoEvbGPSnanoseconds() + getKovoEvbTriggerFlag() +
         getKovoEvbTriggerPos() + getKovoEvbSamplingFreq() + getKovoEvbChannelMask() +
         getKovoEvbADCresolution() + getKovoEvbTracelength() + getKovoEvbVersion() +
         getKovoEvbHardwareType() + getKovoEvbHardwareVersion();
}

uint64_t eventFields() {
  return static_cast<uint64_t>(getKovoEventEventId()) + getKovoEventRunId() + getKovoEventLength() +
         getKovoEventNanoSeconds() + getKovoEventLsCount();
}

// Every present channel of the selected block; the samples taken.
uint64_t blockTraces(bool sum, uint64_t* checksum) {
  uint64_t samples = 0;
  // Decides ownership of each trace below: on French hardware it is not freed, otherwise it is a
  // heap buffer that this function must free.
  const bool inPlace = getKovoEvbHardwareIsFrench();
  const uint64_t tracelength = getKovoEvbTracelength();
  for (int channel = 1; channel <= 4; ++channel) {
    if (!getKovoEvbChannelXPresent(channel)) continue;
    UINT16* trace = getKovoEvbChannelXData(channel);
    if (trace == nullptr) continue;
    samples += tracelength;
    if (sum) {
      for (uint64_t i = 0; i < tracelength; ++i) *checksum += trace[i];
    }
    if (!inPlace) std::free(trace);
  }
  return samples;
}

}  // namespace

WalkTotals walkFile(const std::string& path, size_t events, bool buffered, Traces traces) {
  WalkTotals totals;
  setQuarvelBufferedRead(buffered);
  if (!openKovoEventFile(path.c_str())) return totals;
  kovo::KovoEvent* event = getFirstKovoEvent();
  while (event != nullptr && actEventRead && totals.events < events) {
    ++totals.events;
    totals.fields += eventFields();
    for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
         block = getKovoEventNextLsData()) {
      ++totals.blocks;
      totals.fields += blockFields();
      if (traces != Traces::kNone) {
        totals.samples += blockTraces(traces == Traces::kTakeAndSum, &totals.checksum);
      }
    }
    // With `events` at 3, the next event is fetched after the first and second but not after the
    // third; the loop condition then ends the walk with `event` still set.
    if (totals.events < events) event = getNextKovoEvent();
  }
  closeKovoEventFile();
  return totals;
}

WalkTotals walkRun(const std::string& path, Traces traces) {
  WalkTotals totals;
  quarvel::Run run;
  if (!run.open(path)) return totals;
  std::vector<uint16_t> samples(4 * 65536);
  quarvel::EventView event;
  while (run.next(&event)) {
    ++totals.events;
    totals.fields += static_cast<uint64_t>(event.eventId()) + event.runId() + event.length() +
                     event.nanoseconds() + event.lsCount();
    for (quarvel::BlockView block : event) {
      ++totals.blocks;
      totals.fields += uint64_t{block.length()} + block.eventNr() + block.lsid() +
                       block.headerLength() + block.gpsNanoseconds() + block.triggerFlag() +
                       block.triggerPos() + block.samplingFreq() + block.channelMask() +
                       block.adcResolution() + block.traceLength() + block.version() +
                       block.hardwareType() + block.hardwareVersion();
      if (traces == Traces::kNone || block.channelCount() == 0) continue;
      if (!block.traces(samples.data(), samples.size())) continue;
      // Only the part that this block filled is summed: 2 channels of 1000 samples give 2000, and
      // what an earlier block left behind them in the shared buffer is ignored.
      const uint64_t count = uint64_t{block.traceLength()} * block.channelCount();
      totals.samples += count;
      if (traces == Traces::kTakeAndSum) {
        for (uint64_t i = 0; i < count; ++i) totals.checksum += samples[i];
      }
    }
  }
  return totals;
}

uint64_t takeTracesOfEventInMemory() {
  uint64_t samples = 0;
  uint64_t unused = 0;
  for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
       block = getKovoEventNextLsData()) {
    samples += blockTraces(false, &unused);
  }
  return samples;
}

}  // namespace bench
