// The writer of DAQ event files: describe a file header, events and station
// blocks by their values, and the writer produces the bytes the reader of
// libquarvel reads back as described.
#ifndef QUARVEL_WRITER_WRITER_H
#define QUARVEL_WRITER_WRITER_H

#include "writer/adc_packing.h"
#include "writer/encoding.h"
#include "writer/file_writer.h"
#include "writer/specs.h"
#include "writer/status.h"

#endif  // QUARVEL_WRITER_WRITER_H
