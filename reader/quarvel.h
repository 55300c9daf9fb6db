// The public interface of libquarvel: reading DAQ event files of the radio
// detector array.
//
// The library keeps one reader state; every function acts on it and none
// takes a handle. Ownership: the reader owns the file header, the current
// event and the station-block buffer (valid until the next event's blocks are
// read); German and Dutch channel traces are new arrays the caller releases
// with free(); French traces point into the station block; the strings the
// dumps return belong to the caller.
#ifndef QUARVEL_READER_QUARVEL_H
#define QUARVEL_READER_QUARVEL_H

#include "event/Event.h"
#include "event/KovoEvent.h"
#include "event/daq_messages.h"
#include "event/message_dumps.h"
#include "event/record_dumps.h"
#include "format/kovo_format.h"
#include "logging/llog.h"
#include "reader/buffered_io.h"
#include "reader/channel_traces.h"
#include "reader/consistency.h"
#include "reader/event_reading.h"
#include "reader/extraction.h"
#include "reader/file_header.h"
#include "reader/file_names.h"
#include "reader/gps_time.h"
#include "reader/reader_state.h"
#include "reader/station_fields.h"
#include "reader/station_reading.h"
#include "reader/station_select.h"
#include "reader/thresholds.h"
#include "reader/triggers.h"

#endif  // QUARVEL_READER_QUARVEL_H
