// Consistency check of the current event: every station block must be of a
// known hardware type, its header_length must agree with its length and ADC
// data size, and the event length must equal the event header plus its
// blocks. Findings are log output only; nothing is returned or changed
// except the station selection.
#ifndef QUARVEL_READER_CONSISTENCY_H
#define QUARVEL_READER_CONSISTENCY_H

#include <string>

#include "logging/export.h"

// Records whether the check is wanted and says so on llout0; nothing in the
// library consults the choice.
QUARVEL_API void switchConsistencyCheck(bool on);
// Checks the event in memory and reports on llout1 (an unknown hardware type
// also through consistencyFailure); leaves the last block visited selected.
QUARVEL_API void checkConsistency();
// Writes the three-line failure notice for `text` to llout0 and returns; the
// process goes on despite the notice's "exiting!".
QUARVEL_API void consistencyFailure(std::string text);

#endif  // QUARVEL_READER_CONSISTENCY_H
