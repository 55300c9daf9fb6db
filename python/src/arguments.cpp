/*
 * Checks Python integers before any narrowing to a C++ type: integerValue settles the type, then
 * boundedInteger compares the result with its bounds as Python objects, so a huge value cannot
 * wrap.
 */
#include "arguments.h"

namespace py = pybind11;

namespace quarvel_python {

py::int_ integerValue(py::handle value, const std::string& name, bool orNone) {
  // bool is a subclass of int and would pass the index check, so it is refused explicitly.
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    throw py::type_error(name + " must be an integer" + (orNone ? " or None" : ""));
  }
  PyObject* number = PyNumber_Index(value.ptr());
  if (number == nullptr) throw py::error_already_set();  // its __index__ failed
  // PyNumber_Index returns a new reference; stealing it hands over ownership without a second
  // increment.
  return py::reinterpret_steal<py::int_>(number);
}

std::string integerText(const py::int_& value) {
  return py::str(static_cast<py::handle>(value)).cast<std::string>();
}

py::int_ boundedInteger(py::handle value, const std::string& name, const py::int_& lowest,
                        const py::int_& highest) {
  const py::int_ number = integerValue(value, name);
  if (number < lowest) {
    if (lowest.equal(py::int_(0))) throw py::value_error(name + " must not be negative");
    if (lowest.equal(py::int_(1))) throw py::value_error(name + " must be positive");
    throw py::value_error(name + " must be at least " + integerText(lowest));
  }
  if (highest < number) {
    throw py::value_error(name + " must be at most " + integerText(highest));
  }
  return number;
}

}  // namespace quarvel_python
