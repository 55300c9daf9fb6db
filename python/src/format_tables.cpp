/*
 * Fills the module with dicts and a tuple built once from the library's constant tables, and adds
 * a lookup function that asks the library for a name's type at each call.
 */
#include "format_tables.h"

#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "format/gps_scale.h"
#include "format/hardware_types.h"
#include "format/trigger_kinds.h"

namespace py = pybind11;

namespace quarvel_python {

void defineFormatTables(py::module_& m) {
  namespace format = quarvel::format;
  py::dict types;
  py::dict resolutions;
  py::dict frequencies;
  for (const format::HardwareType& entry : format::kHardwareTypes) {
    types[py::str(entry.name)] = entry.type;
    // The name is already in `types` by now, so hardware without ADC data is missing from the
    // resolutions and frequencies but can still be looked up by name.
    if (!entry.adcData) continue;
    resolutions[py::int_(entry.type)] = entry.adcResolution;
    frequencies[py::int_(entry.type)] = entry.samplingFrequency;
  }
  m.attr("HARDWARE_TYPES") = types;
  m.attr("ADC_RESOLUTIONS") = resolutions;
  m.attr("SAMPLING_FREQUENCIES") = frequencies;

  py::list kinds;
  for (const format::TriggerKindName& entry : format::kTriggerKindNames) kinds.append(entry.name);
  m.attr("TRIGGER_KINDS") = py::tuple(kinds);
  m.attr("UTC_TO_GPS_OFFSET") = format::kUtcToGpsOffset;

  m.def(
      "hardware_type_named",
      [](const std::string& name) -> int {
        const std::optional<int> type = format::hardwareTypeNamed(name);
        // Reaches Python as a KeyError, like a failed dict lookup.
        if (!type) throw py::key_error("unknown hardware type '" + name + "'");
        return *type;
      },
      py::arg("name"),
      "The type number of a hardware name ('german', 'dutch', 'french', 'dummy', or 'ospa').");
}

}  // namespace quarvel_python
