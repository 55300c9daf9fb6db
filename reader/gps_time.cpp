// Time stamps on the GPS scale: a stored UTC value is moved by a fixed
// offset, without a table of leap seconds.
#include "reader/gps_time.h"

#include <iostream>

#include "format/gps_scale.h"
#include "format/hardware_types.h"
#include "format/kovo_format.h"
#include "logging/diagnostics_internal.h"
#include "logging/llog.h"
#include "reader/event_reading.h"
#include "reader/reader_internal.h"
#include "reader/reader_state.h"
#include "reader/record_rules_internal.h"

namespace {

using quarvel_diag::LogLine;
using quarvel_diag::Origin;

constexpr Origin kGetKovoEvbGPSsecondsColon("getKovoEvbGPSseconds", "(): ");
constexpr Origin kGetKovoEventGPSSecondsColon("getKovoEventGPSSeconds", "(): ");

constexpr uint32_t kNoEventHeader = 0xFFFFFFFFu;

using quarvel_internal::blockTimeIsGps;
using quarvel_internal::utcToGps;

}  // namespace

uint32_t getKovoEventGPSSeconds() {
  if (!actEventHeaderRead && !readKovoEventHeader()) return kNoEventHeader;
  const uint32_t seconds = static_cast<uint32_t>(actEvent.getEvent()->seconds);
  if (quarvel_internal::eventTimeIsGps(getKovoEventEventVersion())) {
    LogLine(llout2, kGetKovoEventGPSSecondsColon)
        << "getKovoEventEventVersion() > 1, just returning time already in GPS format ";
    return seconds;
  }
  // Older events: the selected block tells the scale (one read at most).
  const EVENTBODY* block = quarvel_internal::selectedBlockOnDemand();
  if (block != nullptr && blockTimeIsGps(*block)) return seconds;
  const uint32_t value = utcToGps(seconds);
  LogLine(llout2, kGetKovoEventGPSSecondsColon)
      << "returning UTC time converted to GPS format: " << std::dec << value;
  return value;
}

uint32_t getKovoEvbGPSseconds() {
  const EVENTBODY* block = quarvel_internal::selectedBlockOnDemand();
  if (block == nullptr) return 0;
  // Copied out: the 32-bit fields of a block are only 2-byte aligned.
  const uint32_t stored = block->GPSseconds;
  if (blockTimeIsGps(*block)) {
    if (lsIdHardwareType(block->LS_id) == LS_OSPA) {
      LogLine(llout2, kGetKovoEvbGPSsecondsColon) << "found LS_OSPA, returning time without "
                                                     "correction : "
                                                  << std::dec << stored;
    }
    return stored;
  }
  const uint32_t value = utcToGps(stored);
  LogLine(llout0, kGetKovoEvbGPSsecondsColon)
      << "returning UTC time converted to GPS format: " << std::dec << value;
  return value;
}
