// The integer arguments of the Python API, checked before they reach a C++
// type: a value out of bounds gets one line that names the argument and its
// bounds, never pybind11's list of overloads or a value wrapped into the type.
#ifndef QUARVEL_PYTHON_ARGUMENTS_H
#define QUARVEL_PYTHON_ARGUMENTS_H

#include <pybind11/pybind11.h>

#include <limits>
#include <optional>
#include <string>

namespace quarvel_python {

// `value` as a Python integer: an int or an object with __index__, but not a
// bool. TypeError "NAME must be an integer" otherwise (" or None" added
// with `orNone`, for an argument that may also be None).
pybind11::int_ integerValue(pybind11::handle value, const std::string& name, bool orNone = false);

// `value` as an integer from `lowest` to `highest`; ValueError "NAME must not
// be negative" (lowest 0), "NAME must be positive" (lowest 1), "NAME must be
// at least LOWEST" or "NAME must be at most HIGHEST" outside them.
pybind11::int_ boundedInteger(pybind11::handle value, const std::string& name,
                              const pybind11::int_& lowest, const pybind11::int_& highest);

// The decimal digits of an integer, for the lines that name it.
std::string integerText(const pybind11::int_& value);

// The same, for an argument of the C++ type T: its whole range unless
// narrower bounds are given.
template <typename T>
T integerArgument(pybind11::handle value, const std::string& name,
                  T lowest = std::numeric_limits<T>::min(),
                  T highest = std::numeric_limits<T>::max()) {
  return boundedInteger(value, name, pybind11::int_(lowest), pybind11::int_(highest)).cast<T>();
}

// An integer as T; none when T cannot hold it (for a lookup, whose miss has
// a line of its own).
template <typename T>
std::optional<T> fitting(const pybind11::int_& value) {
  if (value < pybind11::int_(std::numeric_limits<T>::min()) ||
      pybind11::int_(std::numeric_limits<T>::max()) < value) {
    return std::nullopt;
  }
  return value.cast<T>();
}

}  // namespace quarvel_python

#endif  // QUARVEL_PYTHON_ARGUMENTS_H
