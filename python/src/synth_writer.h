// Writing event files from Python descriptions through the project's writer:
// how the tests and the benchmark make run files of every hardware type.
#ifndef QUARVEL_PYTHON_SYNTH_WRITER_H
#define QUARVEL_PYTHON_SYNTH_WRITER_H

#include <pybind11/pybind11.h>

#include <string>

namespace quarvel_python {

// Writes `path`: the file header described by `header`, then every event of
// `events` (dicts, see quarvel.synth). Returns the number of events written.
int writeEventFile(const std::string& path, const pybind11::dict& header,
                   const pybind11::iterable& events);

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_SYNTH_WRITER_H
