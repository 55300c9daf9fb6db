// Encoding of file headers, events and station blocks into the bytes of an
// event file. Every function checks the whole description first and appends
// nothing when it refuses it, so that what it appends is always a consistent
// record: lengths, header length and event length agree with the data, and
// each block reads back with the values it was described with.
#ifndef QUARVEL_WRITER_ENCODING_H
#define QUARVEL_WRITER_ENCODING_H

#include "writer/adc_packing.h"
#include "writer/specs.h"
#include "writer/status.h"

namespace quarvel::writer {

// Appends the 40-byte file header (length 36); event fields without a value
// are written as -1.
Status encodeFileHeader(const FileHeaderSpec& header, Bytes& out);

// Appends one station block.
Status encodeStationBlock(const StationSpec& station, Bytes& out);

// Appends one event: its 44-byte header and its station blocks.
Status encodeEvent(const EventSpec& event, Bytes& out);

// The trigger_flag word of a station: its raw bits and those of its trigger
// kinds. Fails for a kind that the block's hardware type does not have.
Status stationTriggerFlag(const StationSpec& station, uint16_t& flag);

}  // namespace quarvel::writer

#endif  // QUARVEL_WRITER_ENCODING_H
