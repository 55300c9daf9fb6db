// Why the selected station block was sent: the trigger kinds, decided from
// the trigger bits of each hardware type and version.
#ifndef QUARVEL_READER_TRIGGERS_H
#define QUARVEL_READER_TRIGGERS_H

#include "logging/export.h"

// Trigger kinds of the selected block, read on demand; false when no block
// can be read or the hardware has no such trigger.
QUARVEL_API bool getKovoEvbIsSelfTriggered();      // the station triggered itself
QUARVEL_API bool getKovoEvbIsExternalElTrigger();  // an external electronic trigger
QUARVEL_API bool getKovoEvbIsCalibTrigger();       // a calibration trigger
QUARVEL_API bool getKovoEvbIsRandomTrigger();      // a random trigger
QUARVEL_API bool getKovoEvbIsExternalT3Trigger();  // an external T3 request of any source

// External T3 sources, German blocks only; false for any other block or none.
QUARVEL_API bool getKovoEvbIsExternalFDT3Trigger();   // the FD request (trigger_flag bit 10)
QUARVEL_API bool getKovoEvbIsExternalGuiT3Trigger();  // the Gui request (the same bit 10)
QUARVEL_API bool getKovoEvbIsExternalSDT3Trigger();   // the SD request (trigger_flag bit 8)

#endif  // QUARVEL_READER_TRIGGERS_H
