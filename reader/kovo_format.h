// The on-disk records, kept at this path for programs that include it.
#ifndef QUARVEL_READER_KOVO_FORMAT_H
#define QUARVEL_READER_KOVO_FORMAT_H

#include "format/kovo_format.h"

#endif  // QUARVEL_READER_KOVO_FORMAT_H
