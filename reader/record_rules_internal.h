// What the fields of an event header and of a station block mean, beyond
// the format's layout: the event-type word, the trigger kinds, the
// thresholds, the time scale, the consistency rules and the position of each
// channel's samples. Pure functions of the records, without messages; the
// getters of the reader and the run objects both decide through them, on the
// constants of format/. Not part of the public API.
#ifndef QUARVEL_READER_RECORD_RULES_INTERNAL_H
#define QUARVEL_READER_RECORD_RULES_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/info_words.h"
#include "format/kovo_format.h"

namespace quarvel_internal {

// Type and version of the event-type word; the word 0xFFFFFFFF (a header
// never filled in) counts as type 0 and version 0.
int eventTypeOf(uint32_t typeWord);
int eventVersionOf(uint32_t typeWord);
// Event-level trigger bits, tested directly in the low byte of the word.
bool eventTypeBitsSet(uint32_t typeWord, unsigned bits);

// Whether a stored time is already on the GPS scale: events from format
// version 2 on; blocks of known hardware with a block version of 2 or more.
bool eventTimeIsGps(int eventVersion);
bool blockTimeIsGps(const EVENTBODY& block);
// A stored UTC time moved to the GPS scale by the fixed offset (wraps
// modulo 2^32 for values below it).
uint32_t utcToGps(uint32_t seconds);

// Trigger kinds of a block; false for hardware without that kind.
bool blockSelfTriggered(const EVENTBODY& block);
bool blockExternalElTriggered(const EVENTBODY& block);
bool blockCalibTriggered(const EVENTBODY& block);
bool blockRandomTriggered(const EVENTBODY& block);
bool blockExternalT3Triggered(const EVENTBODY& block);
// The German T3 sources; false for any other hardware.
bool blockExternalFDT3Triggered(const EVENTBODY& block);
bool blockExternalGuiT3Triggered(const EVENTBODY& block);
bool blockExternalSDT3Triggered(const EVENTBODY& block);

// The inputs of the French trigger kinds: the 1Wire bit of trigger_flag and
// the LNA switches in their info words (off when the info block is shorter).
struct FrenchTriggerInputs {
  bool oneWire;
  bool lna1On;
  bool lna2On;
};
FrenchTriggerInputs frenchTriggerInputs(const EVENTBODY& block);

// The big-endian 16-bit word at p: (p[0] << 8) | p[1].
UINT16 bigEndianWord(const void* p);
// The threshold stored at `place` of the `infoWords` info words; false when
// there is none there or the info block is too short to hold it.
bool thresholdValue(const UINT16* info, int infoWords, const quarvel::format::InfoWordPlace& place,
                    UINT16* value);

// Whether channel x (1 to 4) carries data, and the number of channels that do.
bool channelPresent(const EVENTBODY& block, int x);
int presentChannelCount(const EVENTBODY& block);
// The 0-based position of present channel x among the present ones.
long channelPosition(const EVENTBODY& block, int x);

// The consistency rules of a block: ADC data of channels x tracelength x
// ADC_resolution / 8 bytes, a header_length that agrees with the length and
// that ADC size, and 6 + 2 x header_length bytes of header and info.
int64_t consistentAdcBytes(int channels, int tracelength, int resolution);
int64_t expectedHeaderLength(int length, int64_t adcBytes);
int64_t headerAndInfoBytes(int headerLength);
int64_t consistentAdcBytes(const EVENTBODY& block);
// The header_length those rules call for, and the bytes they give the block:
// header and info, then the ADC data.
int64_t expectedHeaderLength(const EVENTBODY& block);
int64_t consistentBlockBytes(const EVENTBODY& block);

// The consistency check's findings, one line each, in the words its log
// has always used.
std::string unknownHardwareFinding(int hwType);
std::string headerLengthFinding(int headerLength, int64_t expected);
std::string eventLengthFinding(int given, int64_t calculated);
// Every finding on an event of `eventLength` bytes with these blocks, each
// distinct line once: those on header lengths and on the event length first,
// then those on unknown hardware types, in block order.
std::vector<std::string> consistencyFindings(int eventLength, const EVENTBODY* const* blocks,
                                             size_t count);

// How the ADC data of a block's hardware are packed.
enum class TracePacking { kNone, kGerman12, kDutch12Little, kDutch12Big, kFrenchWords, kUnknown };
TracePacking tracePackingOf(const EVENTBODY& block);
// Samples the ADC data of `adcBytes` bytes can give for this packing: every
// 12-bit stream yields 2 samples per 3 bytes, French data one per word.
long availableSamples(TracePacking packing, long adcBytes);

}  // namespace quarvel_internal

#endif  // QUARVEL_READER_RECORD_RULES_INTERNAL_H
