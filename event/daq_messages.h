// T2 and T3 messages of the DAQ as far as the library reads them, and the
// functions that derive their entry counts from their length words.
//
// The message records (AMSG and its bodies) are held in memory by the caller
// exactly as the DAQ lays them out: little-endian 16-bit words and bytes
// without gaps. They are packed to byte alignment, so a message may lie at
// any address.
#ifndef QUARVEL_EVENT_DAQ_MESSAGES_H
#define QUARVEL_EVENT_DAQ_MESSAGES_H

#include <cstdint>

#include "format/kovo_format.h"
#include "logging/export.h"

// Tag of a T2 message.
constexpr int LS_T2 = 9;

// Message envelope: 4 bytes, then the body.
struct __attribute__((packed)) AMSG {
  UINT16 length;   // whole message in 16-bit words, length and tag included
  UINT16 tag;      // message type, LS_T2 for a T2 message
  UINT16 body[1];  // a T2BODY or a T3BODY; extends past the record
};

// One T2 entry (4 bytes).
struct __attribute__((packed)) T2SSEC {
  unsigned char nsec[3];  // sub-second time, most significant byte first
  unsigned char adcByte;
};

// Body of a T2 message: the reporting station, its GPS time stamp and the
// T2 entries.
struct __attribute__((packed)) T2BODY {
  UINT16 LSID;
  UINT16 t0[2];    // low word, then high word of the GPS time stamp
  T2SSEC ssec[1];  // the entries; extends past the record
};

// One requested station of a T3 list message (6 bytes).
struct __attribute__((packed)) T3STATION {
  UINT16 LSID;
  unsigned char sec;      // seconds part of the requested time
  unsigned char nsec[3];  // sub-second part, most significant byte first
};

// Body of a T3 list message: the event number and the requested stations.
struct __attribute__((packed)) T3BODY {
  UINT16 evno;
  T3STATION stations[1];  // extends past the record
};

namespace kovo {

using ::AMSG;
using ::LS_T2;
using ::T2BODY;
using ::T2SSEC;
using ::T3BODY;
using ::T3STATION;

// One entry of an in-memory T3 list.
struct t3_ls_info {
  int32_t LSID;
  int32_t time;
};

// A T3 list held in memory by its producer; it points to its entries.
struct t3_event_request_list {
  uint32_t length;  // 4 + 8 x the number of entries
  uint32_t evno;
  t3_ls_info* stations;
};

// Number of T2 entries of a T2 message, negative when the message is shorter
// than its fixed part; 0 (with a line on standard output) for another tag,
// -1 for a null pointer.
QUARVEL_API int getT2countFromAmsg(AMSG* amsg);
// Number of stations of a T3 list message, negative when the message is
// shorter than its fixed part; -1 for a null pointer.
QUARVEL_API int getLSInfCountFromT3ListRcMsg(AMSG* amsgp);
// Number of entries of an in-memory T3 list, -1 when its length is below 4 or
// for a null pointer.
QUARVEL_API int getLSInfCountFromT3List(t3_event_request_list* list);
// Sub-second value of a T2 entry, b0 x 2^22 + b1 x 2^14 + b2 x 2^6 from its
// three nsec bytes; 0 for a null pointer.
QUARVEL_API int getT2NSEC(T2SSEC* ssec);

}  // namespace kovo

#endif  // QUARVEL_EVENT_DAQ_MESSAGES_H
