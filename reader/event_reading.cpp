// Reading one event at a time: the event header, iteration, the
// event-header getters and the event-level trigger kinds.
#include "reader/event_reading.h"

#include <iostream>

#include "format/event_header.h"
#include "format/trigger_bits.h"
#include "logging/diagnostics_internal.h"
#include "logging/llog.h"
#include "reader/reader_internal.h"
#include "reader/reader_state.h"
#include "reader/record_rules_internal.h"
#include "reader/station_reading.h"

namespace {

namespace format = quarvel::format;

// Memory the record reserves for station data, as the DAQ reports it.
constexpr long kReservedLsDataBytes = 2464000;

// The getters and readKovoEventHeader share this one record inside the global actEvent, so a
// header read that fails halfway leaves the new fields beside those of the previous event.
kovo::kovo_event& header() { return *actEvent.getEvent(); }

using quarvel_diag::ErrorLine;
using quarvel_diag::LogLine;
using quarvel_diag::Origin;

constexpr Origin kReadHeader("readKovoEventHeader");
// Shared by all the header field reads, so the error text is the same whichever field fails.
const quarvel_internal::ReadContext kHeaderRead{
    kReadHeader, "error reading kovo event header length from file "};

// Reads one 4-byte header field and logs it to llout2 as "{label}{value}".
bool readLoggedField(int32_t* field, const char* label) {
  return quarvel_internal::readLoggedField<int32_t>(field, kHeaderRead, llout2, label);
}

// A getter can therefore move the file: with no header in memory it reads one at the current
// position. After a failed read the flag stays false, and the next getter tries again from
// wherever the position then is.
bool headerPresent() { return actEventHeaderRead || readKovoEventHeader(); }

uint32_t typeWord() { return static_cast<uint32_t>(header().event_type); }

// With no readable header the answer is true, where the integer getters return -1.
bool typeBitsSet(unsigned bits) {
  if (!headerPresent()) return true;
  return quarvel_internal::eventTypeBitsSet(typeWord(), bits);
}

}  // namespace

// The flag is cleared first and set only after the last field has arrived, so it never vouches for
// a partly read header.
bool readKovoEventHeader() {
  actEventHeaderRead = false;
  const bool lines2 = lloutConnected(llout2);
  LogLine(llout2, kReadHeader) << "Read event header element by element into struct ...";
  if (!quarvel_internal::eventFileIsOpen(kReadHeader)) return false;

  kovo::kovo_event& event = header();
  // Every field is checked: a header cut by the end of the file must not
  // pass with stale values from the previous event.
  if (!quarvel_internal::readLoggedField<int32_t>(&event.length, kHeaderRead, llout2, "length :")) {
    return false;
  }
  LogLine(llout1) << std::dec << "next event has length :" << event.length;
  // The operands stand in file order and || stops at the first failure, so reordering them would
  // put values into the wrong fields.
  if (!readLoggedField(&event.run_id, "run_id :") ||
      !readLoggedField(&event.event_id, "event_id :") ||
      !readLoggedField(&event.run_ev_id, "run_ev_id :") ||
      !readLoggedField(&event.first_ls_id, "first_ls_id :") ||
      !readLoggedField(&event.seconds, "seconds :") ||
      !readLoggedField(&event.nanoseconds, "nanoseconds :")) {
    return false;
  }
  // Read without the logging helper because the word packs type and version, which are logged
  // separately below.
  if (!quarvel_internal::readField(&event.event_type, sizeof(event.event_type), kHeaderRead)) {
    return false;
  }
  if (lines2) {
    llout2 << "event_type :" << std::dec << format::eventTypeOf(typeWord()) << std::endl;
    llout2 << "event_version :" << std::dec << format::eventVersionOf(typeWord()) << std::endl;
    LogLine(llout2, kReadHeader) << "reading 2 int32 ...";
  }
  if (!readLoggedField(&event.additional_info[0], "addInfo[0]:") ||
      !readLoggedField(&event.additional_info[1], "addInfo[1]:") ||
      !readLoggedField(&event.ls_count, "ls_count :")) {
    return false;
  }
  if (lines2) {
    LogLine(llout2, kReadHeader) << "Read event header : ";
    llout2 << actEvent.dumpKovoEvent() << std::endl;
  }
  actEventHeaderRead = true;
  return true;
}

// Takes the start position, reads header and station data in sequence, then takes the end
// position. actEventRead turns true only when both parts were read.
bool readKovoEvent() {
  constexpr Origin here("readKovoEvent");
  actEventRead = false;
  LogLine(llout2, here) << "reading kovo event ... ";
  if (!quarvel_internal::eventFileIsOpen(here)) {
    actEventBeginPos = 0;
    return false;
  }
  // Stored before the first header byte is read, since a refill in buffered mode shifts the stored
  // position. At index 15728700 of a full buffer 1048516 bytes remain, fewer than the 1048576
  // look-ahead, so the first field read refills and the position becomes 15728700 - 15728700 = 0.
  actEventBeginPos = ftellfunc(eventFile);
  if (actEventBeginPos == -1) {
    ErrorLine(here) << "error in ftellfunc()";
    actEventBeginPos = 0;
  }
  LogLine(llout2, here) << std::dec << "KovoEvent has kovo_event with " << kReservedLsDataBytes
                        << " bytes for lsdata reserved";
  if (!readKovoEventHeader()) {
    ErrorLine(here) << "failed reading event header!";
    actEventBeginPos = 0;
    return false;
  }
  // Must follow the header read directly, as it continues at the file position that read left.
  if (!readKovoEventData()) {
    ErrorLine(here) << "failed reading event data!";
    actEventBeginPos = 0;
    return false;
  }
  nextEventBeginPos = ftellfunc(eventFile);
  // The event is already in memory, so a failed position query costs only the positions and the
  // call still succeeds.
  if (nextEventBeginPos == -1) {
    ErrorLine(here) << "error in ftellfunc()";
    actEventBeginPos = 0;
  }
  actEventRead = true;
  return true;
}

// The result is never null; a failed seek or read shows in actEventRead instead. Repeated calls
// return the event in memory until getNextKovoEvent clears firstEvent.
kovo::KovoEvent* getFirstKovoEvent() {
  constexpr Origin here("getFirstKovoEvent");
  if (firstEvent) {
    LogLine(llout2, here) << "first event already read ...";
    return &actEvent;
  }
  LogLine(llout2, here) << "reading first event ...";
  if (!quarvel_internal::eventFileIsOpen(here)) return &actEvent;
  // Reading on from where the position still is would pass another event
  // off as the first one; the current event stays as it was.
  if (fseekfunc(eventFile, KOVO_FILE_HEADER_BYTES, SEEK_SET) != 0) {
    ErrorLine(here) << "seek to the first event failed!";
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
  constexpr Origin here("getNextKovoEvent");
  LogLine(llout2, here) << "reading next event ...";
  // Cleared before the read, because even a failed one may overwrite the first event in actEvent.
  firstEvent = false;
  // The pointer is the same for every event, so values a caller wants to keep must be copied
  // before the next read.
  if (readKovoEvent()) return &actEvent;
  ErrorLine(here) << "readEvent() failed - no next event read, returning NULL";
  return nullptr;
}

int getKovoEventLength() { return headerPresent() ? header().length : -1; }

int getKovoEventRunId() { return headerPresent() ? header().run_id : -1; }

int getKovoEventEventId() { return headerPresent() ? header().event_id : -1; }

int getKovoEventRunningEventId() { return headerPresent() ? header().run_ev_id : -1; }

int getKovoEventFirstLsId() { return headerPresent() ? header().first_ls_id : -1; }

int getKovoEventNanoSeconds() { return headerPresent() ? header().nanoseconds : -1; }

// The log line shows the whole packed word, while the result is only its type part.
int getKovoEventEventType() {
  if (!headerPresent()) return -1;
  LogLine(llout2, {"getKovoEventEventType", "() : "})
      << "returning :" << std::dec << header().event_type;
  return quarvel_internal::eventTypeOf(typeWord());
}

int getKovoEventEventVersion() {
  if (!headerPresent()) return -1;
  return quarvel_internal::eventVersionOf(typeWord());
}

// Points into the live record, so the next header read changes the values behind it.
int* getKovoEventAdditionalInfo() {
  return headerPresent() ? &header().additional_info[0] : nullptr;
}

int getKovoEventAdditionalInfoSize() { return headerPresent() ? 4 : -1; }

int getKovoEventLsCount() { return headerPresent() ? header().ls_count : -1; }

// The trigger kinds are bits, not alternatives, so several of these getters can be true for one
// event.
bool getKovoEventIsSelfTriggered() { return typeBitsSet(format::kEventSelfBit); }

bool getKovoEventIsExternalElTrigger() { return typeBitsSet(format::kEventExternalElBit); }

bool getKovoEventIsCalibTrigger() { return typeBitsSet(format::kEventCalibBit); }

bool getKovoEventIsRandomTrigger() { return typeBitsSet(format::kEventRandomBit); }

bool getKovoEventIsExternalT3Trigger() { return typeBitsSet(format::kEventExternalT3Bits); }
