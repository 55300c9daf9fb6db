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

// Plain fields of the selected block. Failure: 0, or null for the pointer.
UINT16 getKovoEvbLength();            // length, in 16-bit words of the whole block
UINT16 getKovoEvbEventNr();           // event_nr
UINT16 getKovoEvbLsId();              // the station identifier, LS_id & 0xFF
UINT16 getKovoEvbHeaderLength();      // header_length
uint32_t getKovoEvbGPSnanoseconds();  // GPSnanoseconds
UINT16 getKovoEvbTriggerFlag();       // trigger_flag
UINT16 getKovoEvbTriggerPos();        // trigger_pos
UINT16 getKovoEvbSamplingFreq();      // sampling_freq
UINT16 getKovoEvbChannelMask();       // channel_mask
UINT16 getKovoEvbADCresolution();     // ADC_resolution, bits per sample
UINT16 getKovoEvbTracelength();       // tracelength, samples per channel
UINT16 getKovoEvbVersion();           // version; 0 when the file had no version word
UINT16* getKovoEvbInfoADCbuffer();    // info_ADCbuffer, 30 bytes into the block

// Hardware identity of the selected block. Failure: 0 or false.
UINT16 getKovoEvbHardwareType();     // hardware type 0 to 7
UINT16 getKovoEvbHardwareVersion();  // hardware version 0 to 31
bool getKovoEvbHardwareIsDutch();    // hardware type LS_HWNL
bool getKovoEvbHardwareIsFrench();   // hardware type LS_HWFR
bool getKovoEvbHardwareIsGerman();   // hardware type LS_HWDU
bool getKovoEvbHardwareIsOspa();     // hardware type LS_OSPA

// Channels of the selected block; never read on demand, false (0) when no
// block is selected.
bool getKovoEvbChannelXPresent(int x);  // channel x (1 to 4) carries data; false for other x
bool getKovoEvbChannel1Present();       // channel 1 carries data
bool getKovoEvbChannel2Present();       // channel 2 carries data
bool getKovoEvbChannel3Present();       // channel 3 carries data
bool getKovoEvbChannel4Present();       // channel 4 carries data
int getKovoEvbChannelPresentCount();    // number of channels 1 to 4 that carry data

// Sizes and positions of the selected block. Failure: 0 or null. The special
// German block (LSID 22, type 3, version 1, length 16) stores neither info
// block nor ADC data: both sizes are 0 for it.
int getKovoEvbInfoSize();  // info words (infoSizeShorts); negative for a too small header_length
UINT16* getKovoEvbADCbuffer();  // first word of the ADC data, right after the info words
int getKovoEvbAdcSize();        // bytes of ADC data, from the lengths alone (mask not consulted)

#endif  // QUARVEL_READER_STATION_FIELDS_H
