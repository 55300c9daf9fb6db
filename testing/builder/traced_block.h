// A station block with traces on the channels it names, every value derived
// from a seed, so that blocks of one file differ from each other and a test
// can work out what the reader must hand back.
#ifndef QUARVEL_TESTING_BUILDER_TRACED_BLOCK_H
#define QUARVEL_TESTING_BUILDER_TRACED_BLOCK_H

#include <cstddef>
#include <cstdint>

#include "testing/builder/event_file_builder.h"

namespace builder {

// Sample i of channel `channel` (0 to 3) of the traced block made from
// `seed`, within the sample width of `hwType` (16 bits for French hardware,
// 12 otherwise).
uint16_t tracedSample(unsigned seed, int channel, unsigned i, uint8_t hwType);

// A block of `hwType` and `hwVersion` with `infoWords` info words and
// `samples` samples on each channel of `mask` (tracedSample), packed as the
// hardware packs them. Its event number, GPS time and trigger flag are
// derived from `seed` too.
Block tracedBlock(uint8_t lsid, uint8_t hwType, uint8_t hwVersion, uint16_t mask, uint16_t samples,
                  size_t infoWords, unsigned seed);

}  // namespace builder

#endif  // QUARVEL_TESTING_BUILDER_TRACED_BLOCK_H
