/*
 * Turns DAQ messages and an in-memory station list into text for diagnosis. A raw message is read
 * in place: small helpers work out an entry's address from byte offsets and its index, and check
 * no bounds themselves. The dumps therefore settle the number of entries first, with the count
 * functions or the caller's count, and loop only up to it. dumpT2Amsg hands its body to
 * dumpT2Body, while both T3 message dumps go through t3MessageCount, so a null or miscounted
 * message ends there with a log line.
 */
#include "event/message_dumps.h"

#include <syslog.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "logging/diagnostics_internal.h"
#include "logging/llog.h"

namespace kovo {

namespace {

// Words of a T2 message before its first entry: envelope and fixed body part.
constexpr int kT2FixedWords = 5;

using quarvel_diag::logAndSyslog;

const unsigned char* bytesOf(const void* record) {
  return static_cast<const unsigned char*>(record);
}

// Entry `index` of a T2 body; the records are byte-aligned, so any offset is
// a valid address for them.
T2SSEC* t2Entry(T2BODY* body, unsigned index) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(body);
  // The sum is done on a byte pointer, so the step per entry has to be written out as
  // sizeof(T2SSEC). `index` is not checked here; the caller keeps it below the number of entries
  // the body holds.
  return reinterpret_cast<T2SSEC*>(bytes + offsetof(T2BODY, ssec) + sizeof(T2SSEC) * index);
}

// Station `index` of a T3 list message.
const T3STATION* t3Station(const AMSG* amsg, int index) {
  // The three offsets add up from the start of the message: to its body, to the station array in
  // the body, then to the entry. Callers pass 0 to count - 1, with the count from t3MessageCount.
  return reinterpret_cast<const T3STATION*>(bytesOf(amsg) + offsetof(AMSG, body) +
                                            offsetof(T3BODY, stations) +
                                            sizeof(T3STATION) * static_cast<size_t>(index));
}

// Reads the fixed part of the body without a length check, so callers use it only after
// t3MessageCount has given a count above zero.
UINT16 t3Evno(const AMSG* amsg) {
  return reinterpret_cast<const T3BODY*>(bytesOf(amsg) + offsetof(AMSG, body))->evno;
}

// Joins three bytes, most significant first, into a 24-bit value: 0x01, 0x02, 0x03 give 0x010203 =
// 66051. The casts keep the shifts unsigned.
unsigned t3Nsec(const T3STATION* station) {
  return (static_cast<unsigned>(station->nsec[0]) << 16) |
         (static_cast<unsigned>(station->nsec[1]) << 8) | station->nsec[2];
}

// The station count of a T3 list message for a dump; false (after
// the dump's own error lines) when the message cannot be dumped.
bool t3MessageCount(AMSG* amsg, const char* nullText, const char* countText, int* count) {
  if (amsg == nullptr) {
    logAndSyslog(nullText, LOG_ERR);
    return false;
  }
  *count = getLSInfCountFromT3ListRcMsg(amsg);
  // A negative value stays in *count, so a caller must return on false without using it. Zero
  // counts as success here and is left to the caller, which has its own text for an empty list.
  if (*count < 0) {
    logAndSyslog(countText, LOG_WARNING);
    return false;
  }
  return true;
}

const char kEmptyT3List[] = " - empty T3 list - ";

}  // namespace

void dumpT2Body(T2BODY* body, UINT16 count) {
  if (body == nullptr) {
    logAndSyslog("dumpT2Body() received NULL pointer to T2BODY...", LOG_ERR);
    return;
  }
  const char* const name = "dumpT2Body";
  std::printf("%s - dumpingT2BODY:\n", name);
  std::printf("\t T2BODY-LSID\t: %hu\n", body->LSID);
  // The low word comes first: t0[0] = 0x5678 and t0[1] = 0x1234 compose to 0x12345678. Both are
  // widened to unsigned before the shift, since a high word of 0x8000 or more would overflow a
  // signed int.
  const unsigned low = body->t0[0];
  const unsigned high = body->t0[1];
  std::printf("%s  - the 2 UINT16 of gps timestamp: 0x%X - 0x%X\n", name, low, high);
  const uint32_t t0 = (high << 16) | low;
  std::printf("%s  - composed gps timestamp: 0x%X\n", name, t0);
  // Printed as a signed number, so a timestamp from 0x80000000 on shows up negative here, though
  // not in the hexadecimal line above.
  std::printf("\t T2BODY-t0\t: %d\n", static_cast<int>(t0));
  // The body has no length of its own to test `count` against; the loop relies on the caller for
  // that.
  for (unsigned i = 0; i < count; ++i) {
    T2SSEC* entry = t2Entry(body, i);
    std::printf("%s - T2 %d = %u, ADC = %c\n", name, static_cast<int>(i),
                static_cast<unsigned>(getT2NSEC(entry)), entry->adcByte);
  }
}

void dumpT2Amsg(AMSG* amsg) {
  if (amsg == nullptr) {
    logAndSyslog("dumpT2Amsg() received NULL pointer to AMSG...", LOG_ERR);
    return;
  }
  std::printf("%s - dumping T2 AMSG:\n", "dumpT2Amsg");
  std::printf("\t AMSG-length\t: %hu\n", amsg->length);
  std::printf("\t AMSG-tag\t: %hu\n", amsg->tag);
  // This may be negative until the length has been tested. The cast to UINT16 further down would
  // turn -1 into 65535 entries, so the test has to stay ahead of the call to dumpT2Body.
  const int count = getT2countFromAmsg(amsg);
  // A message shorter than the envelope and the fixed body part has no body
  // to print (a T2 message of that length has a negative count); nothing
  // beyond its length is read.
  if (amsg->length < kT2FixedWords) {
    const std::string text = "dumpT2Amsg() : T2 message of length " + std::to_string(amsg->length) +
                             " is shorter than its " + std::to_string(kT2FixedWords) +
                             " fixed shorts => no T2BODY dumped";
    logAndSyslog(text, LOG_WARNING);
    return;
  }
  std::printf("\t AMSG - dumping T2BODY with %hu T2s\t:\n", static_cast<unsigned short>(count));
  dumpT2Body(
      reinterpret_cast<T2BODY*>(reinterpret_cast<unsigned char*>(amsg) + offsetof(AMSG, body)),
      static_cast<UINT16>(count));
}

std::string dumpT3List(AMSG* amsg) {
  int count = 0;
  if (!t3MessageCount(amsg, "dumpT3List() received NULL pointer to AMSG...",
                      "dumpT3List() : error in getLSInfCountFromT3ListRcMsg()", &count)) {
    return std::string();
  }
  if (count == 0) return kEmptyT3List;
  // The count comes from the length word, so every station lies inside it.
  std::ostringstream text;
  text << "Dumping T3 event request list with " << count << " station informations from AMSG ..."
       << '\n';
  text << "evno : " << t3Evno(amsg) << ", length: " << amsg->length << " => " << count
       << " LS informations in T3 list" << '\n';
  for (int i = 0; i < count; ++i) {
    const T3STATION* station = t3Station(amsg, i);
    const unsigned sec = station->sec;
    const unsigned nsec = t3Nsec(station);
    // The base set on a stream persists, so std::dec must come first to undo the std::hex of the
    // previous row, while std::setw holds for one value only. With sec 16 and nsec 255 the row
    // ends in 0x10: 0xff (as dec: 16:255 ).
    text << std::dec << std::setw(3) << i << ": LS " << std::setw(3) << station->LSID
         << " has time (sec + ns) 0x" << std::hex << sec << ": 0x" << nsec
         << " (as dec: " << std::dec << sec << ":" << nsec << " ) " << '\n';
  }
  return text.str();
}

std::string dumpT3ListShort(AMSG* amsg) {
  int count = 0;
  if (!t3MessageCount(amsg, "dumpT3ListShort() received NULL pointer to AMSG...",
                      "dumpT3ListShort() : error in getLSInfCountFromT3ListRcMsg()", &count)) {
    return std::string();
  }
  if (count == 0) return kEmptyT3List;
  std::ostringstream text;
  text << "T3 list contains " << count << " stations: "
       << "evno : " << t3Evno(amsg) << ", length: " << amsg->length << " => " << count
       << " LS informations in T3 list, stations are: ";
  // Numbers are padded to three columns, and a comma follows the last one too.
  for (int i = 0; i < count; ++i) text << std::setw(3) << t3Station(amsg, i)->LSID << ", ";
  text << '\n';
  return text.str();
}

std::string dumpT3List(t3_event_request_list* list) {
  if (list == nullptr) {
    quarvel_diag::ErrorLine() << "dumpT3List() received NULL pointer to t3_event_request_list...";
    return std::string();
  }
  const int count = getLSInfCountFromT3List(list);
  if (count < 0) {
    llout0 << "dumpT3List() : error in getLSInfCountFromT3List()" << std::endl;
    return std::string();
  }
  // Unlike the message dumps, an empty list gives an empty string here. Testing for zero before
  // the pointer lets a list without entries have null stations and raise no error.
  if (count == 0) return std::string();
  if (list->stations == nullptr) {
    quarvel_diag::ErrorLine()
        << "dumpT3List() received NULL pointer to stations of t3_event_request_list...";
    return std::string();
  }
  std::ostringstream text;
  text << "Dumping T3 event request list with " << count
       << " station informations from t3_event_request_list ..." << '\n';
  text << "evno : " << list->evno << ", length: " << list->length << " => " << count
       << " LS informations in T3 list " << '\n';
  for (int i = 0; i < count; ++i) {
    const t3_ls_info& station = list->stations[i];
    // The row ends with the stream in hexadecimal, which is why the next one starts with std::dec.
    text << std::dec << std::setw(3) << i << ": LS " << std::setw(3) << station.LSID
         << " has time 0x" << std::hex << station.time << '\n';
  }
  return text.str();
}

}  // namespace kovo
