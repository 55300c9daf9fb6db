// Signal and noise thresholds of the selected station block, read from the
// info words where each hardware type stores them.
#include "reader/thresholds.h"

#include <iostream>

#include "format/info_words.h"
#include "logging/diagnostics_internal.h"
#include "logging/llog.h"
#include "reader/reader_internal.h"
#include "reader/record_rules_internal.h"
#include "reader/station_fields.h"

namespace {

// The messages below spell this value out as text, so a change here has to be made in them too.
constexpr UINT16 kNoThreshold = 0xFFFF;

enum class Kind { kSignal, kNoise };

// Both names end in X because the numbered getters pass through the X ones: a refusal in
// getKovoEvbSignalThreshold3() is logged as getKovoEvbSignalThresholdX(int), and only the channel
// ID in the text tells them apart.
const char* name(Kind kind) {
  return kind == Kind::kSignal ? "getKovoEvbSignalThresholdX" : "getKovoEvbNoiseThresholdX";
}

using quarvel_diag::ErrorLine;
using quarvel_diag::LogLine;
using quarvel_diag::Origin;

// The messages of both getters name them with their parameter.
Origin originOf(Kind kind) { return Origin(name(kind), "(int) : "); }

using quarvel::format::InfoWordPlace;
using quarvel::format::ThresholdStorage;

// Where the threshold of channel x (1 to 4) of `hwType` lies, or, writing
// why, that there is none.
InfoWordPlace locate(Kind kind, int hwType, int x) {
  const InfoWordPlace place = kind == Kind::kSignal
                                  ? quarvel::format::signalThresholdPlace(hwType, x)
                                  : quarvel::format::noiseThresholdPlace(hwType, x);
  // A place that was found returns before anything is written; the branches below only choose the
  // message, and each path still hands back the same kNone place.
  if (place.storage != ThresholdStorage::kNone) return place;
  const Origin origin = originOf(kind);
  // Dutch hardware is refused without a line here, yet the caller still returns 0xFFFF.
  if (hwType == LS_HWNL) return place;
  if (hwType == LS_HWFR) {
    // A missing noise threshold is put down to the hardware whatever x is, a missing signal
    // threshold to the channel number; the two also go to different streams, llout0 and llout1.
    if (kind == Kind::kNoise) {
      LogLine(llout0, origin)
          << "noise threshold not (yet?) defined for french hardware / LS_HWFR!!";
    } else {
      LogLine(llout1, origin) << "unknown channel/no threshold available for channel ID "
                              << std::dec << x << " for french hardware / type LS_HWFR!";
    }
  } else if (hwType == LS_HWDU) {
    if (kind == Kind::kNoise) {
      LogLine(llout0, origin)
          << "noise threshold not (yet?) defined for german hardware / type LS_HWDU!";
    } else {
      LogLine(llout1, origin) << "unknown channel/no threshold available for channel ID "
                              << std::dec << x << " for german hardware / type LS_HWDU!";
    }
  } else if (hwType == LS_OSPA) {
    LogLine(llout1, origin) << "no data nor threshold for dummy hardware LS_OSPA!!";
  } else {
    LogLine(llout1, origin) << "unknown hardware type " << std::dec << hwType
                            << ", returning error threshold 0xFFFF";
  }
  return place;
}

UINT16 threshold(Kind kind, int x) {
  const Origin origin = originOf(kind);
  // Tested before the channel, so that unreadable blocks give 0 rather than the 0xFFFF of an
  // absent channel.
  if (!quarvel_internal::stationBlocksOnDemand()) return 0;
  // Passing this test does not promise a threshold: locate() can still refuse a channel that is
  // present.
  if (!getKovoEvbChannelXPresent(x)) {
    ErrorLine(origin)
        << "channel with ID " << x
        << " is not available in this event! Please ensure before requesting threshold!!";
    return kNoThreshold;
  }
  const int hwType = getKovoEvbHardwareType();
  const InfoWordPlace location = locate(kind, hwType, x);
  // No line is written here, since locate() has already given the reason where there is one to
  // give.
  if (location.storage == ThresholdStorage::kNone) return kNoThreshold;

  // The info block may be shorter than the hardware's layout: never read past
  // it. Its size is taken without the trace lines of getKovoEvbInfoSize().
  const EVENTBODY* block = quarvel_internal::selectedBlockInMemory();
  // This count limits the reads through `info`, so both must belong to the same selected block; do
  // not move the selection between these calls.
  const int infoWords = quarvel::format::infoWordsOf(block);
  UINT16* info = getKovoEvbInfoADCbuffer();
  UINT16 value = 0;
  if (!quarvel_internal::thresholdValue(info, infoWords, location, &value)) {
    // A count below zero is shown as 0, so the message never speaks of a negative size.
    ErrorLine(origin) << "info block of " << (infoWords > 0 ? infoWords : 0)
                      << " words holds no info word " << location.word
                      << " for the threshold of channel ID " << x << " of hardware type " << hwType
                      << ", returning error threshold 0xFFFF";
    return kNoThreshold;
  }
  return value;
}

}  // namespace

// Needs two readable bytes at p; the bytes 0x01 0x2C give 0x012C, or 300. A null p gives 0xFFFF,
// which the bytes 0xFF 0xFF give as well.
UINT16 getThresholdNL(char* p) {
  if (p == nullptr) return kNoThreshold;
  return quarvel_internal::bigEndianWord(p);
}

UINT16 getKovoEvbSignalThresholdX(int x) { return threshold(Kind::kSignal, x); }

UINT16 getKovoEvbSignalThreshold1() { return getKovoEvbSignalThresholdX(1); }

UINT16 getKovoEvbSignalThreshold2() { return getKovoEvbSignalThresholdX(2); }

UINT16 getKovoEvbSignalThreshold3() { return getKovoEvbSignalThresholdX(3); }

UINT16 getKovoEvbSignalThreshold4() { return getKovoEvbSignalThresholdX(4); }

// Runs the same checks in the same order as the signal getter; only the place looked up and the
// wording of the messages differ.
UINT16 getKovoEvbNoiseThresholdX(int x) { return threshold(Kind::kNoise, x); }

UINT16 getKovoEvbNoiseThreshold1() { return getKovoEvbNoiseThresholdX(1); }

UINT16 getKovoEvbNoiseThreshold2() { return getKovoEvbNoiseThresholdX(2); }

UINT16 getKovoEvbNoiseThreshold3() { return getKovoEvbNoiseThresholdX(3); }

UINT16 getKovoEvbNoiseThreshold4() { return getKovoEvbNoiseThresholdX(4); }
