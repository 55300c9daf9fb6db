// The format's names and per-hardware values as module attributes, so that
// the Python modules take them from the library's format rules.
#ifndef QUARVEL_PYTHON_FORMAT_TABLES_H
#define QUARVEL_PYTHON_FORMAT_TABLES_H

#include <pybind11/pybind11.h>

namespace quarvel_python {

// HARDWARE_TYPES (canonical name to type), ADC_RESOLUTIONS and
// SAMPLING_FREQUENCIES (type to bits and MHz, types with ADC data only),
// TRIGGER_KINDS (canonical names in listing order), UTC_TO_GPS_OFFSET, and
// hardware_type_named(), which also takes the older names.
void defineFormatTables(pybind11::module_& m);

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_FORMAT_TABLES_H
