#include "benchmarks/library_walks.h"

#include <cstdlib>

#include "reader/quarvel.h"

namespace bench {

namespace {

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
    if (totals.events < events) event = getNextKovoEvent();
  }
  closeKovoEventFile();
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
