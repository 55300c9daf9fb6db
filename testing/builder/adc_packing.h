// Packs ADC samples into the raw bytes of a station block's ADC data, for
// every hardware type and version, written from the format description alone.
//
// A block holds the traces of its present channels one after the other, in
// increasing channel number; each function takes those traces in that order
// and returns the bytes for builder::Block::adc. Sample values are the ones a
// reader hands back for the trace: offset form 0 to 4095 for German hardware,
// raw 12-bit values for Dutch hardware, whole 16-bit words for French
// hardware. Bits above a sample's width are ignored.
#ifndef QUARVEL_TESTING_BUILDER_ADC_PACKING_H
#define QUARVEL_TESTING_BUILDER_ADC_PACKING_H

#include <cstdint>
#include <vector>

#include "testing/builder/event_file_builder.h"

namespace builder {

using Traces = std::vector<std::vector<uint16_t>>;

// The traces one after the other, as one sample sequence.
std::vector<uint16_t> concatenate(const Traces& channels);

// German: each offset-form sample becomes 12-bit two's complement (bit 11
// inverted); the samples form a little-endian 12-bit stream, 4 samples in
// every 3 little-endian words. The stream is zero-padded to a whole word.
Bytes packGerman(const Traces& channels);

// Dutch hardware version 3 and up: little-endian 12-bit stream, 2 samples in
// every 3 bytes; an odd last sample takes 2 bytes (high nibble zero).
Bytes packDutchLittleEndian(const Traces& channels);

// Dutch hardware versions 0 to 2: big-endian 12-bit stream, 2 samples in
// every 3 bytes; an odd last sample takes 2 bytes (low nibble zero).
Bytes packDutchBigEndian(const Traces& channels);

// Dutch: the packing that `hwVersion` calls for.
Bytes packDutch(const Traces& channels, uint8_t hwVersion);

// French: one little-endian 16-bit word per sample.
Bytes packFrench(const Traces& channels);

// The packing of `hwType` and `hwVersion`; empty for hardware without ADC
// data (dummy and unknown types).
Bytes packAdc(uint8_t hwType, uint8_t hwVersion, const Traces& channels);

// Bits per sample as stored: 16 for French hardware, 12 otherwise.
uint16_t adcResolution(uint8_t hwType);

}  // namespace builder

#endif  // QUARVEL_TESTING_BUILDER_ADC_PACKING_H
