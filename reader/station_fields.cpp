// Getters of the selected station block. They read the block in place and
// keep no state; whether a block had the version word in the file is decided
// for that block itself, never taken from the last block read.
#include "reader/station_fields.h"

#include <iostream>

#include "logging/diagnostics_internal.h"
#include "logging/llog.h"
#include "reader/reader_internal.h"
#include "reader/reader_state.h"
#include "reader/record_rules_internal.h"
#include "reader/station_reading.h"

namespace quarvel_internal {

bool stationBlocksOnDemand() { return actEventDataRead || readKovoEventData(); }

const EVENTBODY* selectedBlockOnDemand() {
  return stationBlocksOnDemand() ? actEventbodyP : nullptr;
}

const EVENTBODY* selectedBlockInMemory() { return actEventDataRead ? actEventbodyP : nullptr; }

}  // namespace quarvel_internal

namespace {

using quarvel_diag::LogLine;
using quarvel_diag::Origin;

constexpr Origin kGetKovoEvbInfoSize("getKovoEvbInfoSize");

using quarvel_internal::selectedBlockOnDemand;

// Applies `field` to the selected block, read on demand; `failure` without one.
template <typename Result, typename Field>
Result fieldOrFailure(Field field, Result failure) {
  const EVENTBODY* block = selectedBlockOnDemand();
  return block != nullptr ? static_cast<Result>(field(*block)) : failure;
}

bool hardwareTypeIs(int type) { return getKovoEvbHardwareType() == type; }

}  // namespace

UINT16 getKovoEvbLength() {
  return fieldOrFailure([](const EVENTBODY& b) { return b.length; }, UINT16{0});
}

UINT16 getKovoEvbEventNr() {
  return fieldOrFailure([](const EVENTBODY& b) { return b.event_nr; }, UINT16{0});
}

UINT16 getKovoEvbLsId() {
  return fieldOrFailure([](const EVENTBODY& b) { return lsIdStation(b.LS_id); }, UINT16{0});
}

UINT16 getKovoEvbHeaderLength() {
  return fieldOrFailure([](const EVENTBODY& b) { return b.header_length; }, UINT16{0});
}

uint32_t getKovoEvbGPSnanoseconds() {
  // Copied out: the 32-bit fields of a block are only 2-byte aligned.
  return fieldOrFailure(
      [](const EVENTBODY& b) {
        uint32_t value = b.GPSnanoseconds;
        return value;
      },
      uint32_t{0});
}

UINT16 getKovoEvbTriggerFlag() {
  return fieldOrFailure([](const EVENTBODY& b) { return b.trigger_flag; }, UINT16{0});
}

UINT16 getKovoEvbTriggerPos() {
  return fieldOrFailure([](const EVENTBODY& b) { return b.trigger_pos; }, UINT16{0});
}

UINT16 getKovoEvbSamplingFreq() {
  return fieldOrFailure([](const EVENTBODY& b) { return b.sampling_freq; }, UINT16{0});
}

UINT16 getKovoEvbChannelMask() {
  return fieldOrFailure([](const EVENTBODY& b) { return b.channel_mask; }, UINT16{0});
}

UINT16 getKovoEvbADCresolution() {
  return fieldOrFailure([](const EVENTBODY& b) { return b.ADC_resolution; }, UINT16{0});
}

UINT16 getKovoEvbTracelength() {
  return fieldOrFailure([](const EVENTBODY& b) { return b.tracelength; }, UINT16{0});
}

UINT16 getKovoEvbVersion() {
  return fieldOrFailure([](const EVENTBODY& b) { return b.version; }, UINT16{0});
}

UINT16* getKovoEvbInfoADCbuffer() {
  const EVENTBODY* block = selectedBlockOnDemand();
  // The block lives in the reader's writable buffer; only the selection is
  // handed around as const.
  return block != nullptr ? const_cast<EVENTBODY*>(block)->info_ADCbuffer : nullptr;
}

UINT16 getKovoEvbHardwareType() {
  return fieldOrFailure([](const EVENTBODY& b) { return lsIdHardwareType(b.LS_id); }, UINT16{0});
}

UINT16 getKovoEvbHardwareVersion() {
  return fieldOrFailure([](const EVENTBODY& b) { return lsIdHardwareVersion(b.LS_id); }, UINT16{0});
}

bool getKovoEvbHardwareIsDutch() { return hardwareTypeIs(LS_HWNL); }

bool getKovoEvbHardwareIsFrench() { return hardwareTypeIs(LS_HWFR); }

bool getKovoEvbHardwareIsGerman() { return hardwareTypeIs(LS_HWDU); }

bool getKovoEvbHardwareIsOspa() { return hardwareTypeIs(LS_OSPA); }

bool getKovoEvbChannelXPresent(int x) {
  if (x < 1 || x > 4) {
    quarvel_diag::ErrorLine() << "getKovoEvbChannelXPresent(x) called with invalid parameter : "
                              << x << ", only values 1 <= x <= 4 allowed";
    return false;
  }
  // No read here: the answer is for the block selected now, and a block left
  // behind by a closed file or a failed read counts as none.
  const EVENTBODY* block = quarvel_internal::selectedBlockInMemory();
  return block != nullptr && quarvel_internal::channelPresent(*block, x);
}

bool getKovoEvbChannel1Present() { return getKovoEvbChannelXPresent(1); }

bool getKovoEvbChannel2Present() { return getKovoEvbChannelXPresent(2); }

bool getKovoEvbChannel3Present() { return getKovoEvbChannelXPresent(3); }

bool getKovoEvbChannel4Present() { return getKovoEvbChannelXPresent(4); }

int getKovoEvbChannelPresentCount() {
  int count = 0;
  for (int x = 1; x <= 4; ++x) {
    if (getKovoEvbChannelXPresent(x)) ++count;
  }
  return count;
}

int getKovoEvbInfoSize() {
  const EVENTBODY* block = selectedBlockOnDemand();
  if (block == nullptr) return 0;
  // Its lines are decimal; a disconnected llout2 is left so as well.
  if (!lloutConnected(llout2)) {
    llout2 << std::dec;
    return quarvel::format::infoWordsOf(block);
  }
  LogLine(llout2, kGetKovoEvbInfoSize) << "evbody->length : " << std::dec << block->length
                                       << " evbody->header_length : " << block->header_length
                                       << " LSID : " << lsIdStation(block->LS_id);
  if (!quarvel::format::isSpecialGermanBlock(block) &&
      !quarvel::format::blockHasVersionWord(block)) {
    LogLine(llout2, kGetKovoEvbInfoSize) << "added sizeof(EVENTBODY->version)";
  }
  const int infoShorts = quarvel::format::infoWordsOf(block);
  LogLine(llout2, kGetKovoEvbInfoSize) << "size is " << infoShorts << " count of shorts";
  return infoShorts;
}

UINT16* getKovoEvbADCbuffer() {
  UINT16* info = getKovoEvbInfoADCbuffer();
  if (info == nullptr) return nullptr;
  return info + getKovoEvbInfoSize();
}

int getKovoEvbAdcSize() {
  const EVENTBODY* block = selectedBlockOnDemand();
  if (block == nullptr) return 0;
  if (quarvel::format::isSpecialGermanBlock(block)) return 0;
  // The info-size getter is asked for its lines; the size is adcBytesOf()'s.
  getKovoEvbInfoSize();
  return quarvel::format::adcBytesOf(block);
}
