// Channel traces of the selected station block: the packed ADC samples of one
// channel unpacked into an array of tracelength 16-bit samples.
//
// Ownership: for German and Dutch hardware the trace is a new array from
// malloc() that the caller releases with free(); it stays valid after the
// next event is read. For French hardware it points into the station block,
// belongs to the reader and is valid until the next event's blocks are read.
// getKovoEvbHardwareIsFrench() tells the two cases apart.
#ifndef QUARVEL_READER_CHANNEL_TRACES_H
#define QUARVEL_READER_CHANNEL_TRACES_H

#include "format/kovo_format.h"
#include "logging/export.h"

// The tracelength samples of channel n (1 to 4) of the selected block; null
// when the channel is absent, the hardware has no ADC data, the ADC data hold
// too few samples, or memory runs out.
QUARVEL_API UINT16* getKovoEvbChannelXData(int n);
QUARVEL_API UINT16* getKovoEvbChannel1Data();  // getKovoEvbChannelXData(1)
QUARVEL_API UINT16* getKovoEvbChannel2Data();  // getKovoEvbChannelXData(2)
QUARVEL_API UINT16* getKovoEvbChannel3Data();  // getKovoEvbChannelXData(3)
QUARVEL_API UINT16* getKovoEvbChannel4Data();  // getKovoEvbChannelXData(4)

// A 12-bit two's-complement value sign-extended to 16 bits.
QUARVEL_API UINT16 get2ComplDE(UINT16 v);

// Writes, once per process, the reminder that channel data must be freed.
QUARVEL_API void freeChannelDataReminder();

#endif  // QUARVEL_READER_CHANNEL_TRACES_H
