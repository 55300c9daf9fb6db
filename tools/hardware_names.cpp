/*
 * Turns the format tables into name-to-type maps, each built once on first use and then shared by
 * reference with later callers. The input map starts as a copy of the canonical one, so it accepts
 * those names as well.
 */
#include "tools/hardware_names.h"

#include "format/hardware_types.h"

namespace quarvel_tool {

const std::map<std::string, int>& hardwareTypes() {
  static const std::map<std::string, int> types = [] {
    std::map<std::string, int> canonical;
    for (const quarvel::format::HardwareType& entry : quarvel::format::kHardwareTypes) {
      canonical[entry.name] = entry.type;
    }
    return canonical;
  }();
  return types;
}

const std::map<std::string, int>& hardwareTypesOnInput() {
  static const std::map<std::string, int> types = [] {
    std::map<std::string, int> all = hardwareTypes();
    for (const quarvel::format::OldHardwareName& entry : quarvel::format::kOldHardwareNames) {
      all[entry.name] = entry.type;
    }
    return all;
  }();
  return types;
}

std::string hardwareName(int type) { return quarvel::format::hardwareTypeName(type); }

}  // namespace quarvel_tool
