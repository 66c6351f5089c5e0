// numpy arrays in and out of the module: the checks an argument passes
// before any work starts, and results handed over without a copy.
#ifndef KELMORA_PYTHON_NUMPY_ARRAYS_H
#define KELMORA_PYTHON_NUMPY_ARRAYS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace kpython {

using FloatArray = pybind11::array_t<float, pybind11::array::c_style | pybind11::array::forcecast>;

// `value` as C-ordered float32 values (converted from another float type).
// Throws pybind11::type_error naming `what` for anything but an array of
// floating-point numbers.
FloatArray float_array(const pybind11::handle& value, const char* what);

// A float32 array of `shape` that takes `values` over, with no copy.
pybind11::array owned_array(std::vector<float>&& values,
                            const std::vector<pybind11::ssize_t>& shape);

} // namespace kpython

#endif
