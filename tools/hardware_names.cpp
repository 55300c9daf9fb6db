#include "tools/hardware_names.h"

#include "reader/quarvel.h"

namespace quarvel_tool {

const std::map<std::string, int>& hardwareTypes() {
  static const std::map<std::string, int> types = {
      {"german", LS_HWDU}, {"dutch", LS_HWNL}, {"french", LS_HWFR}, {"ospa", LS_OSPA}};
  return types;
}

std::string hardwareName(int type) {
  for (const auto& [name, known] : hardwareTypes()) {
    if (known == type) return name;
  }
  return "unknown-" + std::to_string(type);
}

}  // namespace quarvel_tool
