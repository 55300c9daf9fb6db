// The input bytes become an event file. The harness walks it the ways a user
// would: unbuffered and buffered, with and without reading on open; every
// station block by first/next, by index and by identifier, with every getter,
// trace, trigger predicate, threshold, GPS time and dump; the consistency
// check; and an extraction of every event that is then read back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reader/quarvel.h"

namespace {

std::string scratchDir() {
  static std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/quarvel-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return dir;
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

void exerciseBlock() {
  volatile uint64_t sink = 0;
  sink += getKovoEvbLength() + getKovoEvbEventNr() + getKovoEvbLsId() + getKovoEvbHeaderLength();
  sink += getKovoEvbGPSnanoseconds() + getKovoEvbGPSseconds() + getKovoEvbTriggerFlag();
  sink += getKovoEvbTriggerPos() + getKovoEvbSamplingFreq() + getKovoEvbChannelMask();
  sink += getKovoEvbADCresolution() + getKovoEvbTracelength() + getKovoEvbVersion();
  sink += getKovoEvbHardwareType() + getKovoEvbHardwareVersion();
  sink += getKovoEvbHardwareIsDutch() + getKovoEvbHardwareIsFrench();
  sink += getKovoEvbHardwareIsGerman() + getKovoEvbHardwareIsOspa();
  sink += getKovoEvbChannelPresentCount() + getKovoEvbInfoSize() + getKovoEvbAdcSize();
  sink += reinterpret_cast<uintptr_t>(getKovoEvbInfoADCbuffer());
  sink += reinterpret_cast<uintptr_t>(getKovoEvbADCbuffer());
  sink += getKovoEvbIsSelfTriggered() + getKovoEvbIsExternalElTrigger();
  sink += getKovoEvbIsCalibTrigger() + getKovoEvbIsRandomTrigger();
  sink += getKovoEvbIsExternalT3Trigger() + getKovoEvbIsExternalFDT3Trigger();
  sink += getKovoEvbIsExternalGuiT3Trigger() + getKovoEvbIsExternalSDT3Trigger();
  for (int x = 0; x <= 5; ++x) {
    sink += getKovoEvbChannelXPresent(x);
    sink += getKovoEvbSignalThresholdX(x) + getKovoEvbNoiseThresholdX(x);
    UINT16* trace = getKovoEvbChannelXData(x);
    if (trace == nullptr) continue;
    // Touch every sample the getters promise, so that a trace shorter than
    // its tracelength shows up as an out-of-bounds read.
    const int samples = getKovoEvbTracelength();
    for (int i = 0; i < samples; ++i) sink += trace[i];
    if (!getKovoEvbHardwareIsFrench()) free(trace);
  }
  EVENTBODY* block = actEventbodyP;
  if (block != nullptr) {
    sink += kovo::dumpLSDataShort(block).size();
    sink += kovo::dumpLSData(block).size();
  }
  (void)sink;
}

void walkStations() {
  volatile uint64_t sink = 0;
  for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
       block = getKovoEventNextLsData()) {
    exerciseBlock();
  }
  const int count = getKovoEventLsCount();
  for (int i = -1; i <= count && i <= KOVO_MAX_STATIONS; ++i) {
    if (getKovoEventLsDataFromIndex(i) != nullptr) sink += getKovoEvbLsId();
  }
  for (int id : {0, 1, 5, 22, 255, 256}) {
    if (getKovoEventLsDataFromId(id) != nullptr) exerciseBlock();
    sink += getLSIndexFromID(id);
  }
  (void)sink;
}

void exerciseEvent() {
  volatile uint64_t sink = 0;
  sink += getKovoEventLength() + getKovoEventRunId() + getKovoEventEventId();
  sink += getKovoEventRunningEventId() + getKovoEventFirstLsId() + getKovoEventNanoSeconds();
  sink += getKovoEventEventType() + getKovoEventEventVersion() + getKovoEventLsCount();
  sink += getKovoEventGPSSeconds() + getKovoEventAdditionalInfoSize();
  sink += getKovoEventIsSelfTriggered() + getKovoEventIsExternalElTrigger();
  sink += getKovoEventIsCalibTrigger() + getKovoEventIsRandomTrigger();
  sink += getKovoEventIsExternalT3Trigger();
  sink += kovo::dumpEventShort(&actEvent).size();
  walkStations();
  checkConsistency();
  (void)sink;
}

// Walks the whole file; extracts every event when `extractTo` is given.
void walk(const std::string& path, bool buffered, bool readOnOpen, const char* extractTo) {
  setQuarvelBufferedRead(buffered);
  autoRead = readOnOpen;
  if (!openKovoEventFile(path.c_str())) {
    closeKovoEventFile();
    return;
  }
  if (!readOnOpen) readKovoFileHeader();
  if (extractTo != nullptr) initKovoEventExtraction(extractTo);
  // Bounded: a file of n bytes holds at most n / 44 events.
  int budget = 1000;
  for (kovo::KovoEvent* event = getFirstKovoEvent(); event != nullptr && budget-- > 0;
       event = getNextKovoEvent()) {
    exerciseEvent();
    if (extractTo != nullptr) extractKovoEventToFile();
  }
  if (extractTo != nullptr) closeKovoEventExtraction();
  closeKovoEventFile();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  setQuarvelLoglevel(4);
  switchConsistencyCheck(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source = scratchDir() + "/kv000001.f0001";
  const std::string copy = scratchDir() + "/kv000001.f0002";
  if (!writeFile(source, data, size)) return 0;
  walk(source, false, true, copy.c_str());
  walk(source, false, false, nullptr);
  walk(source, true, true, nullptr);
  walk(source, true, false, nullptr);
  walk(copy, false, true, nullptr);
  std::remove(copy.c_str());
  return 0;
}
