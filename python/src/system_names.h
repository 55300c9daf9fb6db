// Names of the system's files between Python and C++. The system names files
// by bytes; Python shows a name that is not UTF-8 with surrogates (os.fsdecode),
// which UTF-8 text cannot carry. Paths come in, and texts that name them go
// out, as os.fsencode and os.fsdecode make them.
#ifndef QUARVEL_PYTHON_SYSTEM_NAMES_H
#define QUARVEL_PYTHON_SYSTEM_NAMES_H

#include <pybind11/pybind11.h>

#include <string>

namespace quarvel_python {

// The bytes of a path given as str, bytes or os.PathLike.
std::string systemPath(pybind11::handle path);

// `text` (a path, or a message that names one) as str.
pybind11::str systemText(const std::string& text);

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_SYSTEM_NAMES_H
