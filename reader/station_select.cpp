// Moving the selection over the station blocks of the current event and
// looking blocks up by position or station identifier.
#include "reader/station_select.h"

#include <climits>
#include <iostream>

#include "logging/diagnostics_internal.h"
#include "logging/llog.h"
#include "reader/event_reading.h"
#include "reader/reader_internal.h"
#include "reader/reader_state.h"
#include "reader/station_reading.h"

using quarvel_diag::LogLine;
using quarvel_diag::Origin;
using quarvel_diag::scopedOrigin;

namespace {

// Identifiers a lookup accepts.
constexpr int kLowestLsId = 1;
constexpr int kHighestLsId = 200;

// The block count of the event header in memory, without reading one.
int lsCountInMemory() { return actEvent.getEvent()->ls_count; }

// The block at `index` when it lies inside the table; otherwise null.
EVENTBODY* tableEntry(int index) {
  return index >= 0 && index < KOVO_MAX_STATIONS ? evbodyp[index] : nullptr;
}

// Makes sure the station blocks are in memory, with the lines of `op`.
bool dataReadFor(const char* op) {
  const Origin here = scopedOrigin(op);
  if (actEventDataRead) {
    LogLine(llout2, here) << "actEventDataRead = true, actual event data already read";
    return true;
  }
  LogLine(llout2, here)
      << "actEventDataRead = false, actual event data not yet read, trying to read now";
  if (readKovoEventData()) return true;
  LogLine(llout0, here) << "actEventDataRead = false and trying to read now failed! Returning NULL";
  return false;
}

}  // namespace

EVENTBODY* getKovoEventFirstLsData() {
  if (!dataReadFor("getKovoEventFirstLsData")) return nullptr;
  constexpr Origin here = scopedOrigin("getKovoEventFirstLsData");
  if (firstEventbody) {
    LogLine(llout2, here) << "firstEventbody = true, actual event body is first one";
    return actEventbodyP;
  }
  LogLine(llout2, here) << "firstEventbody = false, actual event body is not first one, swithcing "
                           "back to first one";
  firstEventbody = true;
  actEventbodyIndex = 0;
  actEventbodyP = evbodyp[0];
  return actEventbodyP;
}

EVENTBODY* getKovoEventNextLsData() {
  if (!dataReadFor("getKovoEventNextLsData")) return nullptr;
  constexpr Origin here = scopedOrigin("getKovoEventNextLsData");
  firstEventbody = false;
  // Both index lines are decimal; a disconnected llout2 is left so as well.
  LogLine(llout2, here) << std::dec << "last actEventbodyIndex = " << actEventbodyIndex
                        << ", now increasing by one ...";
  // Past the last block the index goes on counting, but never overflows.
  if (actEventbodyIndex < INT_MAX) ++actEventbodyIndex;
  const int count = getKovoEventLsCount();
  // The header may have been read anew since the blocks were; only a block
  // that the table holds can be selected.
  EVENTBODY* next = actEventbodyIndex < count ? tableEntry(actEventbodyIndex) : nullptr;
  if (next == nullptr) {
    LogLine(llout1, here) << "already at last event body, returning NULL!";
    return nullptr;
  }
  LogLine(llout2, here) << "last actEventbodyIndex = " << std::dec << actEventbodyIndex
                        << ", now increased by one and returning";
  actEventbodyP = next;
  return actEventbodyP;
}

EVENTBODY* getKovoEventLsDataFromIndex(int index) {
  if (!quarvel_internal::stationBlocksOnDemand()) return nullptr;
  const int count = lsCountInMemory();
  if (index >= 0 && index < count && index < KOVO_MAX_STATIONS) return evbodyp[index];
  quarvel_diag::ErrorLine() << "getKovoEventLsDataFromIndex() - index " << index
                            << " is out of range 0 < " << count;
  return nullptr;
}

EVENTBODY* getKovoEventLsDataFromId(int id) {
  if (!quarvel_internal::stationBlocksOnDemand()) return nullptr;
  return getKovoEventLsDataFromIndex(getLSIndexFromID(id));
}

int getLSIndexFromID(int id) {
  if (id < kLowestLsId || id > kHighestLsId) {
    quarvel_diag::ErrorLine() << "getLSIndexFromID(): LS id " << id
                              << " out of range : 0 < id <= 200";
    return -1;
  }
  const int count = lsCountInMemory();
  llout2 << "getLSIndexFromID(): looking for index of LS ID " << std::dec << id
         << " in data list of length " << count << std::endl;
  // Without the current event's blocks in memory the table holds nothing to
  // compare: entries left by a failed read or a closed file are not looked at.
  for (int i = 0; actEventDataRead && i < count && i < KOVO_MAX_STATIONS; ++i) {
    const EVENTBODY* block = evbodyp[i];
    if (block == nullptr) continue;
    const int lsid = lsIdStation(block->LS_id);
    llout2 << "getLSIndexFromID(): comparing with LSID " << lsid << " at index " << i << std::endl;
    if (lsid == id) {
      llout2 << "getLSIndexFromID(): found ID at index " << i << std::endl;
      return i;
    }
  }
  quarvel_diag::ErrorLine() << "getLSIndexFromID(): LS id " << id
                            << " not in data list of this Event! Returning -1 ";
  return -1;
}
