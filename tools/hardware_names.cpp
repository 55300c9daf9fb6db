#include "tools/hardware_names.h"

#include "reader/quarvel.h"
#include "schema/rows.h"

namespace quarvel_tool {

const std::map<std::string, int>& hardwareTypes() {
  static const std::map<std::string, int> types = {
      {"german", LS_HWDU}, {"dutch", LS_HWNL}, {"french", LS_HWFR}, {"dummy", LS_OSPA}};
  return types;
}

const std::map<std::string, int>& hardwareTypesOnInput() {
  static const std::map<std::string, int> types = [] {
    std::map<std::string, int> all = hardwareTypes();
    all["ospa"] = LS_OSPA;
    return all;
  }();
  return types;
}

std::string hardwareName(int type) { return quarvel::schema::hardwareName(type); }

}  // namespace quarvel_tool
