// Decoding packed ADC samples into 16-bit samples, shared by the reader's
// channel traces and the run objects. Not part of the public API.
#ifndef QUARVEL_READER_TRACE_DECODING_INTERNAL_H
#define QUARVEL_READER_TRACE_DECODING_INTERNAL_H

#include "reader/kovo_format.h"
#include "reader/record_rules_internal.h"

namespace quarvel_internal {

// The four 12-bit samples, as stored, that three words of German ADC data
// pack (two's complement).
void unpackGermanGroup(unsigned w0, unsigned w1, unsigned w2, unsigned raw[4]);

// Sample i of a Dutch stream; it needs only bytes below 3 * (i + 1) / 2.
UINT16 dutchSample(const unsigned char* bytes, long i, bool bigEndian);

// Samples [from, from + count) of the ADC data `words` of `bytes` bytes,
// packed as `packing` says, into out[0 .. count). Every sample asked for lies
// below availableSamples(packing, bytes); no byte past the data is read.
// German samples come out in offset form (the 12-bit two's complement with
// bit 11 inverted), Dutch ones as stored, French words as they are.
void decodeSamples(TracePacking packing, const UINT16* words, long bytes, long from, long count,
                   UINT16* out);

// The instruction sets the decoders are built for. decodeSamples() uses the
// best one the processor has, chosen once; every one gives the same samples
// as the scalar decoders, bit for bit.
enum class DecoderIsa { kScalar, kSsse3, kAvx2 };
bool decoderIsaAvailable(DecoderIsa isa);
DecoderIsa bestDecoderIsa();
const char* decoderIsaName(DecoderIsa isa);
// decodeSamples() with a chosen instruction set, which must be available.
void decodeSamplesWith(DecoderIsa isa, TracePacking packing, const UINT16* words, long bytes,
                       long from, long count, UINT16* out);

}  // namespace quarvel_internal

#endif  // QUARVEL_READER_TRACE_DECODING_INTERNAL_H
