// Where the info block of a station block keeps the channel thresholds and
// the French LNA switches, per hardware type. Word numbers count from the
// first info word.
#ifndef QUARVEL_FORMAT_INFO_WORDS_H
#define QUARVEL_FORMAT_INFO_WORDS_H

#include <cstdint>

#include "format/kovo_format.h"

namespace quarvel::format {

// How a threshold is stored in its info word.
enum class ThresholdStorage {
  kNone,           // this hardware keeps no such threshold
  kBigEndianWord,  // the whole word, its first byte the high byte (Dutch)
  kLow12Bits,      // the low 12 bits, the LNA switch above them (French)
  kWholeWord,      // the whole word as stored (German)
};

struct InfoWordPlace {
  ThresholdStorage storage;
  int word;
};

constexpr int kChannels = 4;
constexpr uint16_t kFrenchThresholdBits = 0x0FFF;

// The signal threshold of channel `x` (1 to 4): Dutch info words 11-14,
// French channels 1 and 2 in words 10 and 11, German channels 1 and 2 in
// words 6 and 7.
constexpr InfoWordPlace signalThresholdPlace(int hwType, int x) {
  if (x < 1 || x > kChannels) return {ThresholdStorage::kNone, 0};
  switch (hwType) {
    case LS_HWNL:
      return {ThresholdStorage::kBigEndianWord, 10 + x};
    case LS_HWFR:
      return x <= 2 ? InfoWordPlace{ThresholdStorage::kLow12Bits, 9 + x}
                    : InfoWordPlace{ThresholdStorage::kNone, 0};
    case LS_HWDU:
      return x <= 2 ? InfoWordPlace{ThresholdStorage::kWholeWord, 5 + x}
                    : InfoWordPlace{ThresholdStorage::kNone, 0};
    default:
      return {ThresholdStorage::kNone, 0};
  }
}

// The noise threshold of channel `x`: Dutch info words 15-18 only.
constexpr InfoWordPlace noiseThresholdPlace(int hwType, int x) {
  if (hwType != LS_HWNL || x < 1 || x > kChannels) return {ThresholdStorage::kNone, 0};
  return {ThresholdStorage::kBigEndianWord, 14 + x};
}

// French LNA switches 1 and 2: bit 15 of info words 10 and 11, the words
// that hold the signal thresholds of channels 1 and 2.
constexpr int kFrenchLnaWords[2] = {10, 11};
constexpr uint16_t kFrenchLnaOnBit = 0x8000;

}  // namespace quarvel::format

#endif  // QUARVEL_FORMAT_INFO_WORDS_H
