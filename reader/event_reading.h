// Reading events one at a time, iteration, event-header getters and the
// event-level trigger kinds.
#ifndef QUARVEL_READER_EVENT_READING_H
#define QUARVEL_READER_EVENT_READING_H

#include "event/KovoEvent.h"

// The first event of the file (read again unless just read); never null.
kovo::KovoEvent* getFirstKovoEvent();
// The event after the current one; null when it cannot be read.
kovo::KovoEvent* getNextKovoEvent();

// Reads the event at the current I/O position: header, then station blocks.
bool readKovoEvent();
// Reads the 44-byte event header at the current I/O position into actEvent.
bool readKovoEventHeader();

// Event-header getters read the header first when none is present.
// Failure: -1, or null for the pointer.
int getKovoEventLength();
int getKovoEventRunId();
int getKovoEventEventId();
int getKovoEventRunningEventId();
int getKovoEventFirstLsId();
int getKovoEventNanoSeconds();
int getKovoEventEventType();     // 0 when the type word is 0xFFFFFFFF
int getKovoEventEventVersion();  // 0 when the type word is 0xFFFFFFFF
int* getKovoEventAdditionalInfo();
int getKovoEventAdditionalInfoSize();  // always 4
int getKovoEventLsCount();

// Event-level trigger kinds; true when no header can be read.
bool getKovoEventIsSelfTriggered();
bool getKovoEventIsExternalElTrigger();
bool getKovoEventIsCalibTrigger();
bool getKovoEventIsRandomTrigger();
bool getKovoEventIsExternalT3Trigger();

#endif  // QUARVEL_READER_EVENT_READING_H
