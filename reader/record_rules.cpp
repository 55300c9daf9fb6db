// The meaning of event-header and station-block fields, shared by the
// reader's getters and the run objects.
#include "reader/record_rules_internal.h"

#include <algorithm>

#include "format/block_layout.h"
#include "format/event_header.h"
#include "format/gps_scale.h"
#include "format/hardware_types.h"
#include "format/trigger_bits.h"

namespace quarvel_internal {

using namespace quarvel::format;

namespace {

// True as soon as one of the given bits is set, so a mask of several bits means "any of these",
// not "all of these".
bool flagBits(const EVENTBODY& block, unsigned bits) { return (block.trigger_flag & bits) != 0; }

int typeOf(const EVENTBODY& block) { return lsIdHardwareType(block.LS_id); }

// Division by 2 rounding towards minus infinity, so that a negative
// difference gives a negative header length.
int64_t halfRoundedDown(int64_t value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

// Position of header_length within a block, and the bytes before it.
constexpr int kHeaderLengthOffset = 2 * kWordsBeforeHeaderLength;

}  // namespace

int eventTypeOf(uint32_t typeWord) {
  // The qualified name is needed: an unqualified eventTypeOf here would find this function itself
  // and recurse without end. The unset word is caught first, so its all-ones bits are not decoded
  // as a type.
  return typeWord == kUnsetTypeWord ? 0 : static_cast<int>(quarvel::format::eventTypeOf(typeWord));
}

int eventVersionOf(uint32_t typeWord) {
  return typeWord == kUnsetTypeWord ? 0
                                    : static_cast<int>(quarvel::format::eventVersionOf(typeWord));
}

// The 0xFF mask keeps the test to the low byte, so bits passed in above bit 7 can't match
// anything.
bool eventTypeBitsSet(uint32_t typeWord, unsigned bits) { return (typeWord & 0xFFu & bits) != 0; }

bool eventTimeIsGps(int eventVersion) { return eventVersion >= kFirstGpsVersion; }

bool blockTimeIsGps(const EVENTBODY& block) {
  // The version counts only for known hardware. A block of unknown type is treated as UTC whatever
  // its version says, and the getters then convert its time.
  return isKnownHardwareType(typeOf(block)) && block.version >= kFirstGpsVersion;
}

uint32_t utcToGps(uint32_t seconds) { return seconds - kUtcToGpsOffset; }

bool blockSelfTriggered(const EVENTBODY& block) {
  switch (typeOf(block)) {
    case LS_HWNL:
      // Dutch stations changed their self-trigger encoding with the hardware version: versions
      // below kDutchFirstMaskVersion are judged by trigger_flag alone.
      if (lsIdHardwareVersion(block.LS_id) < kDutchFirstMaskVersion) {
        return flagBits(block, kDutchOldSelfBits);
      }
      // From that version on, either source is enough: a self-trigger bit in channel_mask or one
      // in trigger_flag.
      return (block.channel_mask & kDutchSelfMaskBits) != 0 || flagBits(block, kDutchNewSelfBits);
    case LS_HWFR:
      return flagBits(block, kFrenchSelfBits);
    case LS_HWDU:
      return flagBits(block, kGermanSelfBits);
    default:
      return false;
  }
}

// Does not check the hardware type itself; the two callers below do so before asking, since the
// bits and info words read here have this meaning only for French blocks.
FrenchTriggerInputs frenchTriggerInputs(const EVENTBODY& block) {
  FrenchTriggerInputs inputs{flagBits(block, kFrench1WireBit), false, false};
  const int infoShorts = infoWordsOf(&block);
  bool* const switches[2] = {&inputs.lna1On, &inputs.lna2On};
  for (int i = 0; i < 2; ++i) {
    const int word = kFrenchLnaWords[i];
    // The index is compared with the number of info words before the read, so a short info block
    // leaves the switch at its initial false instead of reading past the info words.
    if (infoShorts > word) *switches[i] = (block.info_ADCbuffer[word] & kFrenchLnaOnBit) != 0;
  }
  return inputs;
}

bool blockExternalElTriggered(const EVENTBODY& block) {
  switch (typeOf(block)) {
    case LS_HWNL:
    case LS_HWDU:
      return flagBits(block, kExternalElBit);
    case LS_HWFR: {
      const FrenchTriggerInputs in = frenchTriggerInputs(block);
      // The 1Wire bit alone does not tell the kinds apart. With it set, an LNA switched on means
      // an external trigger and both off means calibration, so blockCalibTriggered() is the exact
      // complement; without it neither kind applies.
      return in.oneWire && (in.lna1On || in.lna2On);
    }
    default:
      return false;
  }
}

bool blockCalibTriggered(const EVENTBODY& block) {
  switch (typeOf(block)) {
    case LS_HWNL:
      return flagBits(block, kCalibBit);
    case LS_HWFR: {
      const FrenchTriggerInputs in = frenchTriggerInputs(block);
      return in.oneWire && !in.lna1On && !in.lna2On;
    }
    default:  // German and unknown hardware have no calibration trigger
      return false;
  }
}

bool blockRandomTriggered(const EVENTBODY& block) {
  switch (typeOf(block)) {
    case LS_HWNL:
    case LS_HWDU:
      return flagBits(block, kRandomBit);
    default:
      return false;
  }
}

bool blockExternalT3Triggered(const EVENTBODY& block) {
  if (typeOf(block) != LS_HWDU) return false;
  // Hardware version 0 has its own set of T3 bits, so the mask must be chosen per block and not
  // per event.
  return flagBits(block, lsIdHardwareVersion(block.LS_id) == 0 ? kGermanT3BitsV0 : kGermanT3Bits);
}

bool blockExternalFDT3Triggered(const EVENTBODY& block) {
  return typeOf(block) == LS_HWDU && flagBits(block, kGermanFDT3Bit);
}

bool blockExternalGuiT3Triggered(const EVENTBODY& block) {
  return typeOf(block) == LS_HWDU && flagBits(block, kGermanFDT3Bit);
}

bool blockExternalSDT3Triggered(const EVENTBODY& block) {
  return typeOf(block) == LS_HWDU && flagBits(block, kGermanSDT3Bit);
}

UINT16 bigEndianWord(const void* p) {
  const unsigned char* bytes = static_cast<const unsigned char*>(p);
  // Built from single bytes, so the result depends on neither the host's byte order nor the
  // alignment of p: bytes 0x12 0x34 give 0x1234.
  return static_cast<UINT16>((bytes[0] << 8) | bytes[1]);
}

// *value is written only when the result is true; on false the caller's variable keeps its old
// content.
bool thresholdValue(const UINT16* info, int infoWords, const InfoWordPlace& place, UINT16* value) {
  if (info == nullptr || place.storage == ThresholdStorage::kNone || place.word >= infoWords) {
    return false;
  }
  switch (place.storage) {
    case ThresholdStorage::kBigEndianWord:
      *value = bigEndianWord(info + place.word);
      return true;
    case ThresholdStorage::kLow12Bits:
      *value = static_cast<UINT16>(info[place.word] & kFrenchThresholdBits);
      return true;
    // kNone was turned away above, so what arrives here is a word taken exactly as stored.
    default:
      *value = info[place.word];
      return true;
  }
}

bool channelPresent(const EVENTBODY& block, int x) {
  // The range test comes first because it keeps the shift count within 0 to 3. Channel 3, for
  // example, tests bit 2, mask value 4.
  return x >= 1 && x <= kChannels && (block.channel_mask & (1u << (x - 1))) != 0;
}

int presentChannelCount(const EVENTBODY& block) {
  int count = 0;
  for (int x = 1; x <= kChannels; ++x) count += channelPresent(block, x) ? 1 : 0;
  return count;
}

// Counts present channels up to and including x, starting from -1. With mask binary 1101, channel
// 4 gets position 2, as channel 2 is skipped. For an absent x the result is the position of the
// last present channel before it, or -1, so check channelPresent() first.
long channelPosition(const EVENTBODY& block, int x) {
  long index = -1;
  for (int c = 1; c <= x; ++c) {
    if (channelPresent(block, c)) ++index;
  }
  return index;
}

// 64-bit: channel count x tracelength x resolution of 16-bit fields exceeds
// 32 bits for large fields.
int64_t consistentAdcBytes(int channels, int tracelength, int resolution) {
  return int64_t{channels} * tracelength * resolution / 8;
}

int64_t expectedHeaderLength(int length, int64_t adcBytes) {
  // The length counts 16-bit words, hence the doubling to bytes. With length 1600 and 3072 ADC
  // bytes: (3200 - 6 - 3072) / 2 = 61. headerAndInfoBytes(61) gives back 128, and 128 + 3072 is
  // again 3200.
  return halfRoundedDown(int64_t{2} * length - kHeaderLengthOffset - adcBytes);
}

int64_t headerAndInfoBytes(int headerLength) {
  return 2 * int64_t{headerLength} + kHeaderLengthOffset;
}

int64_t consistentAdcBytes(const EVENTBODY& block) {
  return consistentAdcBytes(presentChannelCount(block), block.tracelength, block.ADC_resolution);
}

int64_t expectedHeaderLength(const EVENTBODY& block) {
  return expectedHeaderLength(block.length, consistentAdcBytes(block));
}

int64_t consistentBlockBytes(const EVENTBODY& block) {
  // Uses the header_length stored in the block, not the expected one, so a wrong header_length
  // also shifts the event total compared in consistencyFindings().
  return headerAndInfoBytes(block.header_length) + consistentAdcBytes(block);
}

std::string unknownHardwareFinding(int hwType) {
  return "checkConsistency - ERROR - unknown hardware type : " + std::to_string(hwType);
}

std::string headerLengthFinding(int headerLength, int64_t expected) {
  return "checkConsistency - ERROR - given header length : " + std::to_string(headerLength) +
         " is NOT what it should be: " + std::to_string(expected) +
         " (calculated from  eventbody length)";
}

std::string eventLengthFinding(int given, int64_t calculated) {
  return "checkConsistency - ERROR - given length : " + std::to_string(given) +
         " is NOT how it should be: " + std::to_string(calculated) +
         " (calculated from getKovoEvbChannelPresentCount(), getKovoEvbTracelength(), "
         "getKovoEvbADCresolution(),...)";
}

// The first `count` entries of `blocks` must not be null, as each is dereferenced unchecked. With
// a count of 0 only the event header's bytes are compared with eventLength.
std::vector<std::string> consistencyFindings(int eventLength, const EVENTBODY* const* blocks,
                                             size_t count) {
  std::vector<std::string> findings;
  const auto add = [&findings](std::string line) {
    // Whole lines are compared, so two blocks with the same wrong values give one finding, while
    // differing numbers give one each.
    if (std::find(findings.begin(), findings.end(), line) == findings.end()) {
      findings.push_back(std::move(line));
    }
  };
  // 64-bit: the event may hold 200 blocks of large fields.
  int64_t calculated = KOVO_EVENT_HEADER_BYTES;
  for (size_t i = 0; i < count; ++i) {
    const EVENTBODY& block = *blocks[i];
    // Blocks of unknown hardware are summed too; their type is looked at only in the second loop,
    // which keeps those findings last.
    calculated += consistentBlockBytes(block);
    const int64_t expected = expectedHeaderLength(block);
    if (expected != block.header_length) add(headerLengthFinding(block.header_length, expected));
  }
  if (calculated != eventLength) add(eventLengthFinding(eventLength, calculated));
  for (size_t i = 0; i < count; ++i) {
    const int type = typeOf(*blocks[i]);
    if (!isKnownHardwareType(type)) add(unknownHardwareFinding(type));
  }
  return findings;
}

TracePacking tracePackingOf(const EVENTBODY& block) {
  switch (typeOf(block)) {
    case LS_HWDU:
      return TracePacking::kGerman12;
    case LS_HWNL:
      return dutchPacksBigEndian(lsIdHardwareVersion(block.LS_id)) ? TracePacking::kDutch12Big
                                                                   : TracePacking::kDutch12Little;
    case LS_HWFR:
      return TracePacking::kFrenchWords;
    case LS_OSPA:
      // Known hardware without a trace to unpack is kept apart from unknown hardware, although
      // availableSamples() gives 0 for both.
      return TracePacking::kNone;
    default:
      return TracePacking::kUnknown;
  }
}

long availableSamples(TracePacking packing, long adcBytes) {
  if (adcBytes <= 0) return 0;
  switch (packing) {
    case TracePacking::kGerman12:
    case TracePacking::kDutch12Little:
    case TracePacking::kDutch12Big:
      // Multiplying before dividing keeps samples of an incomplete 3-byte group: 3072 bytes give
      // 2048 samples, and 2 bytes still give 1, where dividing first would give 0.
      return (2 * adcBytes) / 3;
    case TracePacking::kFrenchWords:
      return adcBytes / 2;
    default:
      return 0;
  }
}

}  // namespace quarvel_internal
