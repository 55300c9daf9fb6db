// The first input byte chooses the log level (0 to 3), so that every level's
// diagnostics are built; the other bytes become an event file. The harness
// walks it the ways a user would: unbuffered and buffered, with and without
// reading on open; every station block by first/next, by index and by
// identifier, with every getter, trace, trigger predicate, threshold, GPS
// time and dump; the consistency check; and an extraction of every event
// that is then read back.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/block_getters.h"
#include "fuzz/quiet_output.h"
#include "fuzz/scratch_files.h"
#include "reader/quarvel.h"

namespace {

using fuzzsupport::consume;

void exerciseBlock() {
  fuzzsupport::consumeBlockFields();
  consume(reinterpret_cast<uintptr_t>(getKovoEvbInfoADCbuffer()));
  consume(reinterpret_cast<uintptr_t>(getKovoEvbADCbuffer()));
  for (int x = 0; x <= 5; ++x) {
    consume(getKovoEvbChannelXPresent(x));
    consume(getKovoEvbSignalThresholdX(x), getKovoEvbNoiseThresholdX(x));
    UINT16* trace = getKovoEvbChannelXData(x);
    if (trace == nullptr) continue;
    // Touch every sample the getters promise, so that a trace shorter than
    // its tracelength shows up as an out-of-bounds read.
    const int samples = getKovoEvbTracelength();
    for (int i = 0; i < samples; ++i) consume(trace[i]);
    if (!getKovoEvbHardwareIsFrench()) free(trace);
  }
  EVENTBODY* block = actEventbodyP;
  if (block != nullptr) {
    consume(kovo::dumpLSDataShort(block).size());
    consume(kovo::dumpLSData(block).size());
  }
}

void walkStations() {
  for (EVENTBODY* block = getKovoEventFirstLsData(); block != nullptr;
       block = getKovoEventNextLsData()) {
    exerciseBlock();
  }
  // Blocks that could not be read are read again by every lookup; a few
  // lookups show that path, the full sweeps below only repeat it.
  if (!actEventDataRead) {
    getKovoEventLsDataFromIndex(0);
    getKovoEventLsDataFromId(1);
    return;
  }
  const int count = getKovoEventLsCount();
  for (int i = -1; i <= count && i <= KOVO_MAX_STATIONS; ++i) {
    if (getKovoEventLsDataFromIndex(i) != nullptr) consume(getKovoEvbLsId());
  }
  for (int id : {0, 1, 5, 22, 255, 256}) {
    if (getKovoEventLsDataFromId(id) != nullptr) exerciseBlock();
    consume(getLSIndexFromID(id));
  }
}

void exerciseEvent() {
  consume(getKovoEventLength(), getKovoEventRunId(), getKovoEventEventId());
  consume(getKovoEventRunningEventId(), getKovoEventFirstLsId(), getKovoEventNanoSeconds());
  consume(getKovoEventEventType(), getKovoEventEventVersion(), getKovoEventLsCount());
  consume(getKovoEventGPSSeconds(), getKovoEventAdditionalInfoSize());
  consume(getKovoEventIsSelfTriggered(), getKovoEventIsExternalElTrigger());
  consume(getKovoEventIsCalibTrigger(), getKovoEventIsRandomTrigger());
  consume(getKovoEventIsExternalT3Trigger());
  consume(kovo::dumpEventShort(actEvent.getEvent()).size());
  walkStations();
  checkConsistency();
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
  // Bounded, so that a long file of empty events does not dominate the run.
  int budget = 100;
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
  fuzzsupport::quietOutput();
  switchConsistencyCheck(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  setQuarvelLoglevel(data[0] & 3);
  const std::string& dir = fuzzsupport::scratchDir("quarvel-fuzz");
  const std::string source = dir + "/kv000001.f0001";
  const std::string copy = dir + "/kv000001.f0002";
  if (!fuzzsupport::writeFreshFile(source, data + 1, size - 1)) return 0;
  walk(source, false, true, copy.c_str());
  walk(source, false, false, nullptr);
  walk(source, true, true, nullptr);
  walk(source, true, false, nullptr);
  walk(copy, false, true, nullptr);
  std::remove(copy.c_str());
  return 0;
}
