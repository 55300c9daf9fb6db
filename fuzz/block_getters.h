// Fuzz targets: results kept alive, and the getters of the selected station
// block that every walk of the reader takes.
#ifndef QUARVEL_FUZZ_BLOCK_GETTERS_H
#define QUARVEL_FUZZ_BLOCK_GETTERS_H

#include <cstdint>

#include "reader/quarvel.h"

namespace fuzzsupport {

// Keeps results alive without arithmetic on them that could overflow.
inline volatile uint64_t sink = 0;
template <typename... Values>
void consume(Values... values) {
  ((sink = sink ^ static_cast<uint64_t>(values)), ...);
}

// The selected block's fields, hardware, trigger kinds, channel count and
// the sizes of its info block and ADC data.
inline void consumeBlockFields() {
  consume(getKovoEvbLength(), getKovoEvbEventNr(), getKovoEvbLsId(), getKovoEvbHeaderLength());
  consume(getKovoEvbGPSnanoseconds(), getKovoEvbGPSseconds(), getKovoEvbTriggerFlag());
  consume(getKovoEvbTriggerPos(), getKovoEvbSamplingFreq(), getKovoEvbChannelMask());
  consume(getKovoEvbADCresolution(), getKovoEvbTracelength(), getKovoEvbVersion());
  consume(getKovoEvbHardwareType(), getKovoEvbHardwareVersion());
  consume(getKovoEvbHardwareIsDutch(), getKovoEvbHardwareIsFrench());
  consume(getKovoEvbHardwareIsGerman(), getKovoEvbHardwareIsOspa());
  consume(getKovoEvbChannelPresentCount(), getKovoEvbInfoSize(), getKovoEvbAdcSize());
  consume(getKovoEvbIsSelfTriggered(), getKovoEvbIsExternalElTrigger());
  consume(getKovoEvbIsCalibTrigger(), getKovoEvbIsRandomTrigger());
  consume(getKovoEvbIsExternalT3Trigger(), getKovoEvbIsExternalFDT3Trigger());
  consume(getKovoEvbIsExternalGuiT3Trigger(), getKovoEvbIsExternalSDT3Trigger());
}

}  // namespace fuzzsupport

#endif  // QUARVEL_FUZZ_BLOCK_GETTERS_H
