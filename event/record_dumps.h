// Readable dumps of an event record and of a station block, for diagnosis.
// The text dumps return a new string that belongs to the caller; on a null
// record they log an error and return an empty string.
#ifndef QUARVEL_EVENT_RECORD_DUMPS_H
#define QUARVEL_EVENT_RECORD_DUMPS_H

#include <string>

#include "event/KovoEvent.h"
#include "format/kovo_format.h"
#include "logging/export.h"

namespace kovo {

// The header fields of `event` as text; empty for a null record.
QUARVEL_API std::string dumpEventShort(kovo_event* event);
// The fixed fields of `block` as text; empty for a null block.
QUARVEL_API std::string dumpLSDataShort(EVENTBODY* block);
// The fixed fields, the info words and the first and last ADC words of
// `block` as text, reading no word beyond its length; empty for a null block.
QUARVEL_API std::string dumpLSData(EVENTBODY* block);

}  // namespace kovo

#endif  // QUARVEL_EVENT_RECORD_DUMPS_H
