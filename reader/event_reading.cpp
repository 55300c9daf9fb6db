// Reading one event at a time: the event header, iteration, the
// event-header getters and the event-level trigger kinds.
#include "reader/event_reading.h"

#include <iostream>

#include "format/event_header.h"
#include "format/trigger_bits.h"
#include "logging/llog.h"
#include "reader/reader_internal.h"
#include "reader/reader_state.h"
#include "reader/record_rules_internal.h"
#include "reader/station_reading.h"

namespace {

namespace format = quarvel::format;

// Memory the record reserves for station data, as the DAQ reports it.
constexpr long kReservedLsDataBytes = 2464000;

kovo::kovo_event& header() { return *actEvent.getEvent(); }

void reportShortEventHeaderRead() {
  quarvel_internal::reportShortRead("readKovoEventHeader",
                                    "quarvel - readKovoEventHeader() - error reading kovo event "
                                    "header length from file ");
}

// Reads one 4-byte header field and logs it to llout2 as "{label}{value}".
bool readLoggedField(int32_t* field, const char* label) {
  if (!quarvel_internal::readField(field, sizeof(*field))) {
    reportShortEventHeaderRead();
    return false;
  }
  // A disconnected stream keeps only the base the line would leave.
  if (!lloutConnected(llout2)) {
    llout2 << std::dec;
    return true;
  }
  llout2 << label << std::dec << *field << std::endl;
  return true;
}

bool headerPresent() { return actEventHeaderRead || readKovoEventHeader(); }

uint32_t typeWord() { return static_cast<uint32_t>(header().event_type); }

bool typeBitsSet(unsigned bits) {
  if (!headerPresent()) return true;
  return quarvel_internal::eventTypeBitsSet(typeWord(), bits);
}

}  // namespace

bool readKovoEventHeader() {
  actEventHeaderRead = false;
  const bool lines2 = lloutConnected(llout2);
  if (lines2) {
    llout2 << "quarvel - readKovoEventHeader() - Read event header element by element into "
              "struct ..."
           << std::endl;
  }
  if (!quarvel_internal::eventFileIsOpen("readKovoEventHeader")) return false;

  kovo::kovo_event& event = header();
  // Every field is checked: a header cut by the end of the file must not
  // pass with stale values from the previous event.
  if (!quarvel_internal::readField(&event.length, sizeof(event.length))) {
    reportShortEventHeaderRead();
    return false;
  }
  // The numbers of these lines are decimal; a disconnected stream is left so.
  llout2 << std::dec;
  if (lines2) llout2 << "length :" << std::dec << event.length << std::endl;
  llout1 << std::dec;
  if (lloutConnected(llout1)) llout1 << "next event has length :" << event.length << std::endl;
  if (!readLoggedField(&event.run_id, "run_id :") ||
      !readLoggedField(&event.event_id, "event_id :") ||
      !readLoggedField(&event.run_ev_id, "run_ev_id :") ||
      !readLoggedField(&event.first_ls_id, "first_ls_id :") ||
      !readLoggedField(&event.seconds, "seconds :") ||
      !readLoggedField(&event.nanoseconds, "nanoseconds :")) {
    return false;
  }
  if (!quarvel_internal::readField(&event.event_type, sizeof(event.event_type))) {
    reportShortEventHeaderRead();
    return false;
  }
  if (lines2) {
    llout2 << "event_type :" << std::dec << format::eventTypeOf(typeWord()) << std::endl;
    llout2 << "event_version :" << std::dec << format::eventVersionOf(typeWord()) << std::endl;
    llout2 << "quarvel - readKovoEventHeader() - reading 2 int32 ..." << std::endl;
  }
  if (!readLoggedField(&event.additional_info[0], "addInfo[0]:") ||
      !readLoggedField(&event.additional_info[1], "addInfo[1]:") ||
      !readLoggedField(&event.ls_count, "ls_count :")) {
    return false;
  }
  if (lines2) {
    llout2 << "quarvel - readKovoEventHeader() - Read event header : " << std::endl;
    llout2 << actEvent.dumpKovoEvent() << std::endl;
  }
  actEventHeaderRead = true;
  return true;
}

bool readKovoEvent() {
  actEventRead = false;
  if (lloutConnected(llout2)) {
    llout2 << "quarvel - readKovoEvent() - reading kovo event ... " << std::endl;
  }
  if (!quarvel_internal::eventFileIsOpen("readKovoEvent")) {
    actEventBeginPos = 0;
    return false;
  }
  actEventBeginPos = ftellfunc(eventFile);
  if (actEventBeginPos == -1) {
    std::cerr << "quarvel - readKovoEvent() - error in ftellfunc()" << std::endl;
    actEventBeginPos = 0;
  }
  // The line is decimal; a disconnected llout2 is left so as well.
  llout2 << std::dec;
  if (lloutConnected(llout2)) {
    llout2 << "quarvel - readKovoEvent() - KovoEvent has kovo_event with " << kReservedLsDataBytes
           << " bytes for lsdata reserved" << std::endl;
  }
  if (!readKovoEventHeader()) {
    std::cerr << "quarvel - readKovoEvent() - failed reading event header!" << std::endl;
    actEventBeginPos = 0;
    return false;
  }
  if (!readKovoEventData()) {
    std::cerr << "quarvel - readKovoEvent() - failed reading event data!" << std::endl;
    actEventBeginPos = 0;
    return false;
  }
  nextEventBeginPos = ftellfunc(eventFile);
  if (nextEventBeginPos == -1) {
    std::cerr << "quarvel - readKovoEvent() - error in ftellfunc()" << std::endl;
    actEventBeginPos = 0;
  }
  actEventRead = true;
  return true;
}

kovo::KovoEvent* getFirstKovoEvent() {
  if (firstEvent) {
    llout2 << "quarvel - getFirstKovoEvent() - first event already read ..." << std::endl;
    return &actEvent;
  }
  llout2 << "quarvel - getFirstKovoEvent() - reading first event ..." << std::endl;
  if (!quarvel_internal::eventFileIsOpen("getFirstKovoEvent")) return &actEvent;
  // Reading on from where the position still is would pass another event
  // off as the first one; the current event stays as it was.
  if (fseekfunc(eventFile, KOVO_FILE_HEADER_BYTES, SEEK_SET) != 0) {
    std::cerr << "quarvel - getFirstKovoEvent() - seek to the first event failed!" << std::endl;
    actEventRead = false;
    return &actEvent;
  }
  readKovoEvent();
  firstEvent = true;
  llout2 << "dumping first KovoEvent: ";
  if (lloutConnected(llout2)) llout2 << actEvent.dumpKovoEvent();
  llout2 << std::endl;
  return &actEvent;
}

kovo::KovoEvent* getNextKovoEvent() {
  if (lloutConnected(llout2)) {
    llout2 << "quarvel - getNextKovoEvent() - reading next event ..." << std::endl;
  }
  firstEvent = false;
  if (readKovoEvent()) return &actEvent;
  std::cerr << "quarvel - getNextKovoEvent() - readEvent() failed - no next event read, returning "
               "NULL"
            << std::endl;
  return nullptr;
}

int getKovoEventLength() { return headerPresent() ? header().length : -1; }

int getKovoEventRunId() { return headerPresent() ? header().run_id : -1; }

int getKovoEventEventId() { return headerPresent() ? header().event_id : -1; }

int getKovoEventRunningEventId() { return headerPresent() ? header().run_ev_id : -1; }

int getKovoEventFirstLsId() { return headerPresent() ? header().first_ls_id : -1; }

int getKovoEventNanoSeconds() { return headerPresent() ? header().nanoseconds : -1; }

int getKovoEventEventType() {
  if (!headerPresent()) return -1;
  llout2 << "quarvel - getKovoEventEventType() : returning :" << std::dec << header().event_type
         << std::endl;
  return quarvel_internal::eventTypeOf(typeWord());
}

int getKovoEventEventVersion() {
  if (!headerPresent()) return -1;
  return quarvel_internal::eventVersionOf(typeWord());
}

int* getKovoEventAdditionalInfo() {
  return headerPresent() ? &header().additional_info[0] : nullptr;
}

int getKovoEventAdditionalInfoSize() { return headerPresent() ? 4 : -1; }

int getKovoEventLsCount() { return headerPresent() ? header().ls_count : -1; }

bool getKovoEventIsSelfTriggered() { return typeBitsSet(format::kEventSelfBit); }

bool getKovoEventIsExternalElTrigger() { return typeBitsSet(format::kEventExternalElBit); }

bool getKovoEventIsCalibTrigger() { return typeBitsSet(format::kEventCalibBit); }

bool getKovoEventIsRandomTrigger() { return typeBitsSet(format::kEventRandomBit); }

bool getKovoEventIsExternalT3Trigger() { return typeBitsSet(format::kEventExternalT3Bits); }
