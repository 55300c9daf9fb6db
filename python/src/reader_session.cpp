/*
 * Keeps the process's one session object and points the library's globals at a station block of
 * the current event.
 */
#include "reader_session.h"

#include <algorithm>

#include "reader/quarvel.h"

namespace quarvel_python {

ReaderSession& readerSession() {
  static ReaderSession session;
  return session;
}

void selectStationBlock(int index) {
  actEventbodyP = evbodyp[index];
  actEventbodyIndex = index;
  firstEventbody = index == 0;
}

int stationBlockCount() {
  if (!actEventDataRead) return 0;
  const int count = std::min(actEvent.getEvent()->ls_count, KOVO_MAX_STATIONS);
  // The first null pointer ends the count, so every index below it has a block.
  int present = 0;
  while (present < count && evbodyp[present] != nullptr) ++present;
  return present;
}

uint32_t eventGpsSeconds() {
  if (stationBlockCount() > 0) selectStationBlock(0);
  return getKovoEventGPSSeconds();
}

}  // namespace quarvel_python
