// The hardware types of station blocks: their names, the bits per stored
// ADC sample and the sampling frequency they run at. The canonical names are
// what every surface prints; "ospa" is accepted on input for the dummy type.
#ifndef QUARVEL_FORMAT_HARDWARE_TYPES_H
#define QUARVEL_FORMAT_HARDWARE_TYPES_H

#include <cstdint>
#include <optional>
#include <string_view>

#include "format/kovo_format.h"

namespace quarvel::format {

struct HardwareType {
  int type;                    // LS_HWDU, ...: bits 8-10 of LS_id
  const char* name;            // canonical: "german", ...
  const char* description;     // in sentences: "German", ...
  bool adcData;                // whether its blocks carry ADC data
  uint16_t adcResolution;      // bits per stored ADC sample
  uint16_t samplingFrequency;  // MHz; 0 for hardware without ADC data
};

// In the order in which types are listed.
inline constexpr HardwareType kHardwareTypes[] = {
    {LS_HWDU, "german", "German", true, 12, 80},
    {LS_HWNL, "dutch", "Dutch", true, 12, 200},
    {LS_HWFR, "french", "French", true, 16, 180},
    {LS_OSPA, "dummy", "dummy", false, 12, 0},
};

// The name of a type outside the table.
constexpr const char* kUnknownHardwareName = "unknown";

// The entry of `type`; null for an unknown type.
constexpr const HardwareType* hardwareTypeEntry(int type) {
  for (const HardwareType& entry : kHardwareTypes) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

constexpr bool isKnownHardwareType(int type) { return hardwareTypeEntry(type) != nullptr; }

// "german", "dutch", "french", "dummy" or "unknown".
constexpr const char* hardwareTypeName(int type) {
  const HardwareType* entry = hardwareTypeEntry(type);
  return entry != nullptr ? entry->name : kUnknownHardwareName;
}

// "German", "Dutch", "French", "dummy" or "unknown".
constexpr const char* hardwareTypeDescription(int type) {
  const HardwareType* entry = hardwareTypeEntry(type);
  return entry != nullptr ? entry->description : kUnknownHardwareName;
}

// Whether blocks of `type` carry ADC data: not dummy and unknown types.
constexpr bool carriesAdcData(int type) {
  const HardwareType* entry = hardwareTypeEntry(type);
  return entry != nullptr && entry->adcData;
}

// Bits per stored sample: 16 for French hardware, 12 for every other type.
constexpr uint16_t adcResolutionOf(int type) {
  const HardwareType* entry = hardwareTypeEntry(type);
  return entry != nullptr ? entry->adcResolution : 12;
}

// Sampling frequency in MHz; 0 for dummy and unknown types.
constexpr uint16_t samplingFrequencyOf(int type) {
  const HardwareType* entry = hardwareTypeEntry(type);
  return entry != nullptr ? entry->samplingFrequency : 0;
}

// Dutch hardware versions before this one pack their 12-bit samples as a
// big-endian stream, 2 samples in every 3 bytes; from it on the stream is
// little-endian.
constexpr int kDutchFirstLittleEndianVersion = 3;

constexpr bool dutchPacksBigEndian(int hwVersion) {
  return hwVersion < kDutchFirstLittleEndianVersion;
}

// Older names still taken on input.
struct OldHardwareName {
  const char* name;
  int type;
};
inline constexpr OldHardwareName kOldHardwareNames[] = {{"ospa", LS_OSPA}};

// The type named `text`, a canonical or an older name, in any letter case.
inline std::optional<int> hardwareTypeNamed(std::string_view text) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const auto equal = [&](std::string_view name) {
    if (text.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      if (lower(text[i]) != name[i]) return false;
    }
    return true;
  };
  for (const HardwareType& entry : kHardwareTypes) {
    if (equal(entry.name)) return entry.type;
  }
  for (const OldHardwareName& entry : kOldHardwareNames) {
    if (equal(entry.name)) return entry.type;
  }
  return std::nullopt;
}

}  // namespace quarvel::format

#endif  // QUARVEL_FORMAT_HARDWARE_TYPES_H
