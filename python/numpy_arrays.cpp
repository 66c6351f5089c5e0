/*
 * Checks float array arguments before any work starts and hands result vectors to numpy without a
 * copy.
 */
#include "numpy_arrays.h"

#include <utility>

namespace py = pybind11;

namespace kpython {

FloatArray float_array(const py::handle& value, const char* what) {
    if (!py::isinstance<py::array>(value)) {
        throw py::type_error(std::string(what) + " must be a numpy array of floats, not " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    }
    const auto array = py::reinterpret_borrow<py::array>(value);
    if (array.dtype().kind() != 'f') {
        throw py::type_error(std::string(what) + " must be an array of floats (float32), not " +
                             std::string(py::str(array.dtype())));
    }
    // A null result from ensure leaves a Python error set, which is rethrown as it is.
    FloatArray values = FloatArray::ensure(array);
    if (!values) {
        throw py::error_already_set();
    }
    return values;
}

py::array owned_array(std::vector<float>&& values, const std::vector<py::ssize_t>& shape) {
    // Moved to the heap so its buffer lives as long as the array; the capsule deletes it when
    // numpy frees the array.
    auto* owned = new std::vector<float>(std::move(values));
    const py::capsule owner(owned,
                            [](void* held) { delete static_cast<std::vector<float>*>(held); });
    return FloatArray(shape, owned->data(), owner);
}

} // namespace kpython
