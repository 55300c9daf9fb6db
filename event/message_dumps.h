// Readable dumps of the DAQ's T2 and T3 messages, for diagnosis. The T2 dumps
// print to standard output; the T3 dumps return a new string that belongs to
// the caller. No dump reads beyond what the message's length word covers.
#ifndef QUARVEL_EVENT_MESSAGE_DUMPS_H
#define QUARVEL_EVENT_MESSAGE_DUMPS_H

#include <string>

#include "event/daq_messages.h"
#include "format/kovo_format.h"
#include "logging/export.h"

namespace kovo {

// Prints the T2 body with its first `count` entries to standard output; the
// body must hold them. A null body is logged and prints nothing.
QUARVEL_API void dumpT2Body(T2BODY* body, UINT16 count);
// Prints the envelope of a T2 message and its body to standard output. A null
// message, or one too short for a T2 body, is logged and no body is printed.
QUARVEL_API void dumpT2Amsg(AMSG* amsg);
// A T3 list message as text, one line per station; " - empty T3 list - "
// without stations, empty for a null or too short message.
QUARVEL_API std::string dumpT3List(AMSG* amsg);
// A T3 list message as one line of text; " - empty T3 list - " without
// stations, empty for a null or too short message.
QUARVEL_API std::string dumpT3ListShort(AMSG* amsg);
// An in-memory T3 list as text, one line per entry; empty for a null list,
// one without entries, or one whose entries are missing.
QUARVEL_API std::string dumpT3List(t3_event_request_list* list);

}  // namespace kovo

#endif  // QUARVEL_EVENT_MESSAGE_DUMPS_H
