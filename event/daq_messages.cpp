#include "event/daq_messages.h"

#include <syslog.h>

#include <cstdio>
#include <ostream>

#include "logging/diagnostics_internal.h"
#include "logging/llog.h"

namespace kovo {

namespace {

using quarvel_diag::logAndSyslog;

// The largest integer not above numerator / denominator (denominator > 0).
int32_t floorDiv(int32_t numerator, int32_t denominator) {
  int32_t quotient = numerator / denominator;
  if (numerator % denominator != 0 && numerator < 0) --quotient;
  return quotient;
}

}  // namespace

int getT2countFromAmsg(AMSG* amsg) {
  if (amsg == nullptr) {
    logAndSyslog("getT2countFromAmsg() received NULL pointer to AMSG...", LOG_ERR);
    return -1;
  }
  if (amsg->tag != LS_T2) {
    std::printf("%s - received tag %d but processing only LS_T2 => processing aborted!\n",
                "getT2countFromAmsg", static_cast<int>(amsg->tag));
    return 0;
  }
  // Envelope (4 bytes) and fixed body part (6 bytes), then 4 bytes per entry.
  return floorDiv(2 * static_cast<int32_t>(amsg->length) - 10, 4);
}

int getLSInfCountFromT3ListRcMsg(AMSG* amsgp) {
  if (amsgp == nullptr) {
    logAndSyslog("getLSInfCountFromT3ListRcMsg() received NULL pointer to amsgp...", LOG_ERR);
    return -1;
  }
  llout2 << "getLSInfCountFromT3ListRcMsg() - total length of list message (count of shorts): "
         << std::dec << amsgp->length << std::endl;
  // Envelope (4 bytes) and evno (2 bytes), then 6 bytes per station.
  const int32_t bytes = 2 * static_cast<int32_t>(amsgp->length) - 6;
  llout2 << "getLSInfCountFromT3ListRcMsg() total size of all T3STATION informations (bytes): "
         << std::dec << bytes << std::endl;
  // The size is widened with its sign and divided as an unsigned 64-bit
  // number; the count is the low 32 bits of the quotient. A length below the
  // fixed part therefore gives a large negative count rather than a small
  // one; callers treat any negative count as an unusable message.
  const uint64_t wide = static_cast<uint64_t>(static_cast<int64_t>(bytes));
  return static_cast<int32_t>(static_cast<uint32_t>(wide / sizeof(T3STATION)));
}

int getLSInfCountFromT3List(t3_event_request_list* list) {
  if (list == nullptr) {
    logAndSyslog("getLSInfCountFromT3List() received NULL pointer to t3_event_request_list...",
                 LOG_ERR);
    return -1;
  }
  return floorDiv(static_cast<int32_t>(list->length - 4u), 8);
}

int getT2NSEC(T2SSEC* ssec) {
  if (ssec == nullptr) {
    logAndSyslog("getT2NSEC() received NULL pointer to T2SSEC...", LOG_ERR);
    return 0;
  }
  // The three bytes fill bits 29 to 6; the low 6 bits are 0.
  return (static_cast<int>(ssec->nsec[0]) << 22) | (static_cast<int>(ssec->nsec[1]) << 14) |
         (static_cast<int>(ssec->nsec[2]) << 6);
}

}  // namespace kovo
