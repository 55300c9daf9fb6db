// Opens a run file, prints its file header and one line per event.
#include <cstdio>

#include "reader/quarvel.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RUNFILE\n", argv[0]);
    return 2;
  }
  // Level 0 keeps the reader's progress lines off standard output.
  setQuarvelLoglevel(0);
  if (!openKovoEventFile(argv[1])) return 1;

  std::printf("%s", kovo::dumpKovoFileHeader(getKovoFileHeader()).c_str());
  std::printf("run mode %d\n", getKovoFileHeaderRunMode());

  int events = 0;
  for (kovo::KovoEvent* event = getFirstKovoEvent(); event != nullptr && actEventRead;
       event = getNextKovoEvent()) {
    ++events;
    std::printf(
        "event %d: id %d, run %d, %d stations, %d bytes, type 0x%04x, version %d, "
        "time %d.%09d\n",
        events, getKovoEventEventId(), getKovoEventRunId(), getKovoEventLsCount(),
        getKovoEventLength(), getKovoEventEventType(), getKovoEventEventVersion(),
        event->getEventGPSSeconds(), getKovoEventNanoSeconds());
  }
  std::printf("%d events\n", events);
  closeKovoEventFile();
  return 0;
}
