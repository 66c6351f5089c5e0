// The kelmora Python module: the lens's maps, warps and bent rays on numpy
// arrays, through the plug-in binary called as kelmora-render calls it.
// Keyword names and defaults are those of kelmora-render's parameter table.
#include "lens_calls.h"
#include "module_plugin.h"
#include "numpy_arrays.h"
#include "python_lens.h"

#include "common/errors.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace {

void register_errors() {
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) {
                std::rethrow_exception(thrown);
            }
        } catch (const krender::UsageError& refused) {
            PyErr_SetString(PyExc_ValueError, kpython::python_words(refused.what()).c_str());
        }
    });
}

} // namespace

PYBIND11_MODULE(kelmora, module) {
    module.doc() = "The kelmora lens on numpy arrays: STMaps, warps and bent rays, computed by "
                   "the kelmora plug-in binary.";
    module.attr("__version__") = KELMORA_VERSION;
    register_errors();
    kpython::bind_lens(module);
}
