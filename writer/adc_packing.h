// Packing of ADC samples into the bytes of a station block's ADC data, exactly
// as the reader unpacks them. The traces of the present channels come one
// after the other, in increasing channel number, and form one sample
// sequence. Sample values are those the reader hands back: offset form 0 to
// 4095 for German hardware, raw 12-bit values for Dutch hardware, whole words
// for French hardware. Bits above a sample's width are ignored here; the block
// encoder refuses such samples before packing.
#ifndef QUARVEL_WRITER_ADC_PACKING_H
#define QUARVEL_WRITER_ADC_PACKING_H

#include <cstdint>
#include <vector>

namespace quarvel::writer {

using Bytes = std::vector<uint8_t>;
using Trace = std::vector<uint16_t>;

// Each function appends the packed bytes to `out`; false only when memory
// runs out (then `out` is left as it was).

// German: offset form back to 12-bit two's complement (bit 11 inverted), then
// a little-endian 12-bit stream, 4 samples in every 3 words; zero-padded to a
// whole word.
bool packGerman(const std::vector<Trace>& channels, Bytes& out);

// Dutch hardware version 3 and up: little-endian 12-bit stream, 2 samples in
// every 3 bytes; an odd last sample takes 2 bytes (high nibble zero).
bool packDutchLittleEndian(const std::vector<Trace>& channels, Bytes& out);

// Dutch hardware versions 0 to 2: big-endian 12-bit stream, 2 samples in every
// 3 bytes; an odd last sample takes 2 bytes (low nibble zero).
bool packDutchBigEndian(const std::vector<Trace>& channels, Bytes& out);

// French: one little-endian word per sample.
bool packFrench(const std::vector<Trace>& channels, Bytes& out);

// The packing that the hardware type and version call for; nothing is
// appended for hardware without ADC data (dummy and unknown types).
bool packAdc(int hwType, int hwVersion, const std::vector<Trace>& channels, Bytes& out);

// Bits per stored sample: 16 for French hardware, 12 for every other type.
uint16_t adcResolution(int hwType);

}  // namespace quarvel::writer

#endif  // QUARVEL_WRITER_ADC_PACKING_H
