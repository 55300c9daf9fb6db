#include "writer/encoding.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

namespace quarvel::writer {

namespace {

constexpr size_t kMaxWords = std::numeric_limits<uint16_t>::max();
constexpr uint16_t kFrench1Wire = 0x0004;
constexpr uint16_t kFrenchLna = 0x8000;
constexpr uint16_t kFrenchThreshold = 0x0FFF;
constexpr int kChannels = 4;

// Info-word positions of the fields the reader looks up.
constexpr size_t kGermanSignalWord = 6;  // channels 1, 2
constexpr size_t kFrenchWord = 10;       // channels 1, 2: threshold and LNA flag
constexpr size_t kDutchSignalWord = 11;  // channels 1 to 4, big-endian
constexpr size_t kDutchNoiseWord = 15;   // channels 1 to 4, big-endian
// Info words from which a block's header_length tells the reader that the
// version word is present: German header_length >= 24, Dutch >= 31.
constexpr size_t kGermanVersionInfoWords = 12;
constexpr size_t kDutchVersionInfoWords = 19;

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

const char* hardwareName(int hwType) {
  switch (hwType) {
    case LS_HWNL:
      return "Dutch";
    case LS_HWFR:
      return "French";
    case LS_HWDU:
      return "German";
    case LS_OSPA:
      return "dummy";
    default:
      return "unknown";
  }
}

const char* kindName(TriggerKind kind) {
  switch (kind) {
    case TriggerKind::Self:
      return "self";
    case TriggerKind::ExternalEl:
      return "external electronic";
    case TriggerKind::Calib:
      return "calibration";
    case TriggerKind::Random:
      return "random";
    case TriggerKind::ExternalT3:
      return "external T3";
    case TriggerKind::ExternalSDT3:
      return "external SD T3";
    case TriggerKind::ExternalFDT3:
      return "external FD T3";
  }
  return "unknown";
}

bool hasKind(const StationSpec& station, TriggerKind kind) {
  for (TriggerKind k : station.triggerKinds) {
    if (k == kind) return true;
  }
  return false;
}

// The trigger bits of one kind for a hardware type; 0 when it has no such kind.
// French external electronic and calibration triggers are 1Wire plus the LNA
// flags, which the info block carries.
uint16_t kindBits(int hwType, TriggerKind kind) {
  switch (hwType) {
    case LS_HWDU:
      switch (kind) {
        case TriggerKind::Self:
          return 0x0001;
        case TriggerKind::ExternalEl:
          return 0x0010;
        case TriggerKind::Random:
          return 0x0020;
        case TriggerKind::ExternalT3:
          return 0x0200;
        case TriggerKind::ExternalSDT3:
          return 0x0100;
        case TriggerKind::ExternalFDT3:
          return 0x0400;
        default:
          return 0;
      }
    case LS_HWNL:
      switch (kind) {
        // Bit 7 marks a self trigger in every Dutch hardware version.
        case TriggerKind::Self:
          return 0x0080;
        case TriggerKind::ExternalEl:
          return 0x0010;
        case TriggerKind::Random:
          return 0x0020;
        case TriggerKind::Calib:
          return 0x0040;
        default:
          return 0;
      }
    case LS_HWFR:
      switch (kind) {
        case TriggerKind::Self:
          return 0x0001;
        case TriggerKind::ExternalEl:
        case TriggerKind::Calib:
          return kFrench1Wire;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

void put16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(Bytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void put32(Bytes& out, int32_t value) { put32(out, static_cast<uint32_t>(value)); }

// Stores `value` so that the reader, taking the word's first byte as the high
// byte, gets `value` back.
uint16_t bigEndianWord(uint16_t value) {
  return static_cast<uint16_t>((value >> 8) | ((value & 0xFF) << 8));
}

int presentChannels(uint16_t mask) {
  int count = 0;
  for (int bit = 0; bit < kChannels; ++bit) count += (mask >> bit) & 1;
  return count;
}

// The info block of a station with thresholds and LNA flags in their places.
// `minimumWords` is the length the block needs to carry its version word.
Status buildInfo(const StationSpec& station, size_t minimumWords, std::vector<uint16_t>& info) {
  const int hw = station.hwType;
  const std::string name = hardwareName(hw);
  size_t needed = std::max(station.infoWords.size(), minimumWords);

  for (int x = 1; x <= kChannels; ++x) {
    const std::string channel = std::to_string(x);
    if (station.signalThresholds[x - 1]) {
      const uint16_t value = *station.signalThresholds[x - 1];
      const bool placed = hw == LS_HWNL || ((hw == LS_HWFR || hw == LS_HWDU) && x <= 2);
      if (!placed) {
        return Status::failure(name + " blocks have no signal threshold for channel " + channel);
      }
      if (hw == LS_HWFR && value > kFrenchThreshold) {
        return Status::failure("French signal threshold of channel " + channel + " is " +
                               hex(value) + ", wider than its 12 bits");
      }
      const size_t word = hw == LS_HWNL   ? kDutchSignalWord
                          : hw == LS_HWFR ? kFrenchWord
                                          : kGermanSignalWord;
      needed = std::max(needed, word + x);
    }
    if (station.noiseThresholds[x - 1]) {
      if (hw != LS_HWNL) {
        return Status::failure(name + " blocks have no noise threshold (channel " + channel + ")");
      }
      needed = std::max(needed, kDutchNoiseWord + x);
    }
  }

  // French trigger kinds that live in the LNA flags.
  std::optional<bool> lna1 = station.lna1On;
  std::optional<bool> lna2 = station.lna2On;
  if ((lna1 || lna2) && hw != LS_HWFR) {
    return Status::failure(name + " blocks have no LNA flags");
  }
  if (hw == LS_HWFR) {
    const bool externalEl = hasKind(station, TriggerKind::ExternalEl);
    const bool calib = hasKind(station, TriggerKind::Calib);
    if (externalEl && calib) {
      return Status::failure(
          "French external electronic and calibration triggers exclude each other");
    }
    if (externalEl) {
      if (!lna1.value_or(false) && !lna2.value_or(false)) {
        if (lna1 && lna2) {
          return Status::failure("a French external electronic trigger needs an LNA switched on");
        }
        if (!lna1) {
          lna1 = true;
        } else {
          lna2 = true;
        }
      }
    }
    if (calib) {
      if (lna1.value_or(false) || lna2.value_or(false)) {
        return Status::failure("a French calibration trigger needs both LNAs switched off");
      }
      lna1 = false;
      lna2 = false;
    }
    if (lna1 || lna2) needed = std::max(needed, kFrenchWord + 2);
  }
  info = station.infoWords;
  info.resize(needed, 0);

  for (int x = 1; x <= kChannels; ++x) {
    if (station.signalThresholds[x - 1]) {
      const uint16_t value = *station.signalThresholds[x - 1];
      switch (hw) {
        case LS_HWNL:
          info[kDutchSignalWord + x - 1] = bigEndianWord(value);
          break;
        case LS_HWFR: {
          uint16_t& word = info[kFrenchWord + x - 1];
          word = static_cast<uint16_t>((word & ~kFrenchThreshold) | value);
          break;
        }
        default:
          info[kGermanSignalWord + x - 1] = value;
          break;
      }
    }
    if (station.noiseThresholds[x - 1]) {
      info[kDutchNoiseWord + x - 1] = bigEndianWord(*station.noiseThresholds[x - 1]);
    }
  }
  const std::optional<bool> lna[2] = {lna1, lna2};
  for (size_t i = 0; i < 2; ++i) {
    if (!lna[i]) continue;
    uint16_t& word = info[kFrenchWord + i];
    word = static_cast<uint16_t>((word & ~kFrenchLna) | (*lna[i] ? kFrenchLna : 0));
  }
  return Status::success();
}

Status checkTraces(const StationSpec& station) {
  const int hw = station.hwType;
  const int present = presentChannels(station.channelMask);
  if (hw == LS_OSPA && present != 0) {
    return Status::failure("dummy blocks carry no ADC data, but channel mask " +
                           hex(station.channelMask) + " names channels");
  }
  if (static_cast<size_t>(present) != station.traces.size()) {
    return Status::failure("channel mask " + hex(station.channelMask) + " names " +
                           std::to_string(present) + " channels, but " +
                           std::to_string(station.traces.size()) + " traces are given");
  }
  if (station.traces.empty()) return Status::success();
  const size_t length = station.traces[0].size();
  if (length > kMaxWords) {
    return Status::failure("a trace of " + std::to_string(length) +
                           " samples is longer than the 65535 a block can describe");
  }
  for (const Trace& trace : station.traces) {
    if (trace.size() != length) {
      return Status::failure("the traces of a block differ in length (" + std::to_string(length) +
                             " and " + std::to_string(trace.size()) + " samples)");
    }
  }
  if (adcResolution(hw) == 12) {
    for (const Trace& trace : station.traces) {
      for (uint16_t sample : trace) {
        if (sample > 0x0FFF) {
          return Status::failure(std::string(hardwareName(hw)) + " sample " + hex(sample) +
                                 " is wider than 12 bits");
        }
      }
    }
    const size_t total = length * station.traces.size();
    if (total % 4 != 0) {
      return Status::failure(std::to_string(total) +
                             " 12-bit samples do not fill whole words; the samples of all "
                             "channels together must be a multiple of 4");
    }
  }
  return Status::success();
}

Status encodeStationBlockOrThrow(const StationSpec& station, Bytes& out) {
  const int hw = station.hwType;
  if (hw != LS_HWNL && hw != LS_HWFR && hw != LS_HWDU && hw != LS_OSPA) {
    return Status::failure("hardware type " + std::to_string(hw) +
                           " is unknown; blocks are Dutch (1), French (2), German (3) or "
                           "dummy (7)");
  }
  if (station.hwVersion > 31) {
    return Status::failure("hardware version " + std::to_string(station.hwVersion) +
                           " does not fit in 5 bits");
  }
  Status status = checkTraces(station);
  if (!status) return status;

  uint16_t flag = 0;
  status = stationTriggerFlag(station, flag);
  if (!status) return status;

  // French and dummy blocks always carry the version word; German and Dutch
  // blocks carry it when their header_length says so, which takes a minimum
  // of info words, and old ones have none.
  const bool oldLayout = (hw == LS_HWDU || hw == LS_HWNL) && !station.version;
  const size_t versionInfoWords = hw == LS_HWDU   ? kGermanVersionInfoWords
                                  : hw == LS_HWNL ? kDutchVersionInfoWords
                                                  : 0;
  std::vector<uint16_t> info;
  status = buildInfo(station, oldLayout ? 0 : versionInfoWords, info);
  if (!status) return status;
  if (oldLayout && info.size() > versionInfoWords) {
    return Status::failure(std::string(hardwareName(hw)) + " blocks without a version word hold " +
                           "at most " + std::to_string(versionInfoWords) + " info words, not " +
                           std::to_string(info.size()));
  }

  Bytes adc;
  if (!packAdc(hw, station.hwVersion, station.traces, adc)) throw std::bad_alloc();

  const size_t fixedWords = oldLayout ? 14 : 15;
  const size_t length = fixedWords + info.size() + adc.size() / 2;
  if (length > kMaxWords) {
    return Status::failure("the block needs " + std::to_string(length) +
                           " words, more than the 65535 its length can hold");
  }
  // The reader takes a German block of station 22, hardware version 1 and
  // length 16 for a faulty kind of block without info and ADC data.
  if (hw == LS_HWDU && station.lsid == 22 && station.hwVersion == 1 && length == 16) {
    return Status::failure(
        "a German block of station 22, hardware version 1 and length 16 would be read as the "
        "special block of test software; give it more info words");
  }

  const uint16_t lsId = static_cast<uint16_t>(station.lsid | (hw << 8) | (station.hwVersion << 11));
  const uint16_t tracelength =
      station.traces.empty() ? 0 : static_cast<uint16_t>(station.traces[0].size());

  // Everything is checked: the block goes straight into `out`, which the
  // callers cut back should memory run out on the way.
  put16(out, static_cast<uint16_t>(length));
  put16(out, station.eventNr);
  put16(out, lsId);
  put16(out, static_cast<uint16_t>(fixedWords - 3 + info.size()));
  put32(out, station.gpsSeconds);
  put32(out, station.gpsNanoseconds);
  put16(out, flag);
  put16(out, station.triggerPos);
  put16(out, station.samplingFreq);
  put16(out, station.channelMask);
  put16(out, adcResolution(hw));
  put16(out, tracelength);
  if (!oldLayout) put16(out, station.version.value_or(0));
  for (uint16_t word : info) put16(out, word);
  out.insert(out.end(), adc.begin(), adc.end());
  return Status::success();
}

Status encodeEventOrThrow(const EventSpec& event, Bytes& out) {
  if (event.stations.size() > static_cast<size_t>(KOVO_MAX_STATIONS)) {
    return Status::failure("an event holds at most " + std::to_string(KOVO_MAX_STATIONS) +
                           " station blocks, not " + std::to_string(event.stations.size()));
  }
  if (event.eventType == 0xFFFF && event.eventVersion == 0xFFFF) {
    return Status::failure(
        "event type and version 0xffff together form the word of an unset header, which reads "
        "back as type 0 and version 0");
  }
  // The event is encoded in place, and cut off again when a block is refused.
  const size_t begin = out.size();
  put32(out, int32_t{0});  // length, filled in below
  put32(out, event.runId);
  put32(out, event.eventId);
  put32(out, event.runEventId);
  put32(out, event.firstLsId.value_or(event.stations.empty() ? 0 : event.stations[0].lsid));
  put32(out, event.seconds);
  put32(out, event.nanoseconds);
  put16(out, event.eventType);
  put16(out, event.eventVersion);
  put32(out, event.additionalInfo[0]);
  put32(out, event.additionalInfo[1]);
  put32(out, static_cast<int32_t>(event.stations.size()));
  for (size_t i = 0; i < event.stations.size(); ++i) {
    const Status status = encodeStationBlockOrThrow(event.stations[i], out);
    if (!status) {
      out.resize(begin);
      return Status::failure("station block " + std::to_string(i) + " (LSID " +
                             std::to_string(event.stations[i].lsid) + "): " + status.message);
    }
  }
  // At most 200 blocks of 65535 words each: far inside int32.
  const uint32_t length = static_cast<uint32_t>(out.size() - begin);
  for (int i = 0; i < 4; ++i) out[begin + i] = static_cast<uint8_t>(length >> (8 * i));
  return Status::success();
}

Status outOfMemory() { return Status::failure("out of memory"); }

}  // namespace

Status stationTriggerFlag(const StationSpec& station, uint16_t& flag) {
  uint16_t bits = station.triggerFlag;
  for (TriggerKind kind : station.triggerKinds) {
    const uint16_t bitsOfKind = kindBits(station.hwType, kind);
    if (bitsOfKind == 0) {
      return Status::failure(std::string(hardwareName(station.hwType)) + " blocks have no " +
                             kindName(kind) + " trigger");
    }
    bits = static_cast<uint16_t>(bits | bitsOfKind);
  }
  flag = bits;
  return Status::success();
}

Status encodeFileHeader(const FileHeaderSpec& header, Bytes& out) {
  try {
    Bytes bytes;
    put32(bytes, int32_t{KOVO_FILE_HEADER_BYTES - 4});
    put32(bytes, header.runId);
    put32(bytes, header.runMode);
    put32(bytes, header.fileId);
    put32(bytes, header.firstEventId.value_or(-1));
    put32(bytes, header.firstEventTime.value_or(-1));
    put32(bytes, header.lastEventId.value_or(-1));
    put32(bytes, header.lastEventTime.value_or(-1));
    put32(bytes, header.additionalInfo[0]);
    put32(bytes, header.additionalInfo[1]);
    out.insert(out.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  }
  return Status::success();
}

Status encodeStationBlock(const StationSpec& station, Bytes& out) {
  const size_t begin = out.size();
  try {
    return encodeStationBlockOrThrow(station, out);
  } catch (const std::bad_alloc&) {
    out.resize(begin);
    return outOfMemory();
  }
}

Status encodeEvent(const EventSpec& event, Bytes& out) {
  const size_t begin = out.size();
  try {
    return encodeEventOrThrow(event, out);
  } catch (const std::bad_alloc&) {
    out.resize(begin);
    return outOfMemory();
  }
}

}  // namespace quarvel::writer
