// Getters of the selected station block: plain header fields, hardware
// identity, channel presence, and the position and size of the info block
// and of the ADC data.
//
// Unless said otherwise a getter first reads the station blocks of the
// current event when they are not in memory. Failure values (0, null, false)
// cannot be told apart from a stored field of the same bits. Pointers point
// into the reader's station buffer and stay valid until the next event's
// blocks are read.
#ifndef QUARVEL_READER_STATION_FIELDS_H
#define QUARVEL_READER_STATION_FIELDS_H

#include "format/kovo_format.h"
#include "logging/export.h"

// Plain fields of the selected block. Failure: 0, or null for the pointer.
QUARVEL_API UINT16 getKovoEvbLength();            // length, in 16-bit words of the whole block
QUARVEL_API UINT16 getKovoEvbEventNr();           // event_nr
QUARVEL_API UINT16 getKovoEvbLsId();              // the station identifier, LS_id & 0xFF
QUARVEL_API UINT16 getKovoEvbHeaderLength();      // header_length
QUARVEL_API uint32_t getKovoEvbGPSnanoseconds();  // GPSnanoseconds
QUARVEL_API UINT16 getKovoEvbTriggerFlag();       // trigger_flag
QUARVEL_API UINT16 getKovoEvbTriggerPos();        // trigger_pos
QUARVEL_API UINT16 getKovoEvbSamplingFreq();      // sampling_freq
QUARVEL_API UINT16 getKovoEvbChannelMask();       // channel_mask
QUARVEL_API UINT16 getKovoEvbADCresolution();     // ADC_resolution, bits per sample
QUARVEL_API UINT16 getKovoEvbTracelength();       // tracelength, samples per channel
QUARVEL_API UINT16 getKovoEvbVersion();           // version; 0 when the file had no version word
QUARVEL_API UINT16* getKovoEvbInfoADCbuffer();    // info_ADCbuffer, 30 bytes into the block

// Hardware identity of the selected block. Failure: 0 or false.
QUARVEL_API UINT16 getKovoEvbHardwareType();     // hardware type 0 to 7
QUARVEL_API UINT16 getKovoEvbHardwareVersion();  // hardware version 0 to 31
QUARVEL_API bool getKovoEvbHardwareIsDutch();    // hardware type LS_HWNL
QUARVEL_API bool getKovoEvbHardwareIsFrench();   // hardware type LS_HWFR
QUARVEL_API bool getKovoEvbHardwareIsGerman();   // hardware type LS_HWDU
QUARVEL_API bool getKovoEvbHardwareIsOspa();     // hardware type LS_OSPA

// Channels of the selected block; never read on demand, false (0) when no
// block is selected.
QUARVEL_API bool getKovoEvbChannelXPresent(
    int x);                                    // channel x (1 to 4) carries data; false for other x
QUARVEL_API bool getKovoEvbChannel1Present();  // channel 1 carries data
QUARVEL_API bool getKovoEvbChannel2Present();  // channel 2 carries data
QUARVEL_API bool getKovoEvbChannel3Present();  // channel 3 carries data
QUARVEL_API bool getKovoEvbChannel4Present();  // channel 4 carries data
QUARVEL_API int getKovoEvbChannelPresentCount();  // number of channels 1 to 4 that carry data

// Sizes and positions of the selected block. Failure: 0 or null. The special
// German block (LSID 22, type 3, version 1, length 16) stores neither info
// block nor ADC data: both sizes are 0 for it.
QUARVEL_API int
getKovoEvbInfoSize();  // info words (infoSizeShorts); negative for a too small header_length
QUARVEL_API UINT16*
getKovoEvbADCbuffer();  // first word of the ADC data, right after the info words
QUARVEL_API int
getKovoEvbAdcSize();  // bytes of ADC data, from the lengths alone (mask not consulted)

#endif  // QUARVEL_READER_STATION_FIELDS_H
