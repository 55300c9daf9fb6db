// Reading events one at a time, iteration, event-header getters and the
// event-level trigger kinds.
#ifndef QUARVEL_READER_EVENT_READING_H
#define QUARVEL_READER_EVENT_READING_H

#include "event/KovoEvent.h"
#include "logging/export.h"

// The first event of the file (read again unless just read); never null.
QUARVEL_API kovo::KovoEvent* getFirstKovoEvent();
// The event after the current one; null when it cannot be read.
QUARVEL_API kovo::KovoEvent* getNextKovoEvent();

// Reads the event at the current I/O position: header, then station blocks.
QUARVEL_API bool readKovoEvent();
// Reads the 44-byte event header at the current I/O position into actEvent.
QUARVEL_API bool readKovoEventHeader();

// Event-header getters read the header first when none is present.
// Failure: -1, or null for the pointer.
QUARVEL_API int getKovoEventLength();
QUARVEL_API int getKovoEventRunId();
QUARVEL_API int getKovoEventEventId();
QUARVEL_API int getKovoEventRunningEventId();
QUARVEL_API int getKovoEventFirstLsId();
QUARVEL_API int getKovoEventNanoSeconds();
QUARVEL_API int getKovoEventEventType();     // 0 when the type word is 0xFFFFFFFF
QUARVEL_API int getKovoEventEventVersion();  // 0 when the type word is 0xFFFFFFFF
QUARVEL_API int* getKovoEventAdditionalInfo();
QUARVEL_API int getKovoEventAdditionalInfoSize();  // always 4
QUARVEL_API int getKovoEventLsCount();

// Event-level trigger kinds; true when no header can be read.
QUARVEL_API bool getKovoEventIsSelfTriggered();
QUARVEL_API bool getKovoEventIsExternalElTrigger();
QUARVEL_API bool getKovoEventIsCalibTrigger();
QUARVEL_API bool getKovoEventIsRandomTrigger();
QUARVEL_API bool getKovoEventIsExternalT3Trigger();

#endif  // QUARVEL_READER_EVENT_READING_H
