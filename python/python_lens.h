// kelmora.Lens: a loaded plug-in and the lens parameters it is called with,
// and the calls the module offers on it.
#ifndef KELMORA_PYTHON_PYTHON_LENS_H
#define KELMORA_PYTHON_PYTHON_LENS_H

#include <pybind11/pybind11.h>

#include <string>

namespace kpython {

// A message of kelmora-render's code in the module's words: each flag
// replaced by the keyword that stands for it (--scale-x by scale_x).
std::string python_words(const std::string& message);

// Adds the Lens class to the module.
void bind_lens(pybind11::module_& module);

} // namespace kpython

#endif
