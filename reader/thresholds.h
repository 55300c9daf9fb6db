// Signal and noise thresholds of the channels of the selected station block,
// taken from its info block where the hardware type stores them.
//
// 0xFFFF means there is no such threshold (channel absent, hardware without
// it, or an info block too short to hold it); 0 means the station blocks
// could not be read. Neither can be told apart from a stored value.
#ifndef QUARVEL_READER_THRESHOLDS_H
#define QUARVEL_READER_THRESHOLDS_H

#include "format/kovo_format.h"
#include "logging/export.h"

// Signal threshold of channel x (1 to 4); 0xFFFF if none, 0 if unreadable.
QUARVEL_API UINT16 getKovoEvbSignalThresholdX(int x);
QUARVEL_API UINT16 getKovoEvbSignalThreshold1();  // getKovoEvbSignalThresholdX(1)
QUARVEL_API UINT16 getKovoEvbSignalThreshold2();  // getKovoEvbSignalThresholdX(2)
QUARVEL_API UINT16 getKovoEvbSignalThreshold3();  // getKovoEvbSignalThresholdX(3)
QUARVEL_API UINT16 getKovoEvbSignalThreshold4();  // getKovoEvbSignalThresholdX(4)

// Noise threshold of channel x (1 to 4); 0xFFFF if none, 0 if unreadable.
QUARVEL_API UINT16 getKovoEvbNoiseThresholdX(int x);
QUARVEL_API UINT16 getKovoEvbNoiseThreshold1();  // getKovoEvbNoiseThresholdX(1)
QUARVEL_API UINT16 getKovoEvbNoiseThreshold2();  // getKovoEvbNoiseThresholdX(2)
QUARVEL_API UINT16 getKovoEvbNoiseThreshold3();  // getKovoEvbNoiseThresholdX(3)
QUARVEL_API UINT16 getKovoEvbNoiseThreshold4();  // getKovoEvbNoiseThresholdX(4)

// The big-endian 16-bit word at p: (p[0] << 8) | p[1].
QUARVEL_API UINT16 getThresholdNL(char* p);

#endif  // QUARVEL_READER_THRESHOLDS_H
