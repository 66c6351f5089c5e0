// Loading the plug-in binary into a Python process. The plug-in takes its
// host functions from the process that loads it, as it does from a
// renderer; Python opens extension modules with their symbols kept to
// themselves, so the module first makes its own exported host functions
// visible to every library loaded after it.
#ifndef KELMORA_PYTHON_MODULE_PLUGIN_H
#define KELMORA_PYTHON_MODULE_PLUGIN_H

#include "host_api.h"

#include <string>

namespace kpython {

// The plug-in the module uses when none is named: the one built beside the
// module in a build tree, else the one installed with it.
std::string default_plugin_path();

// Loads the shader `kelmora` from `path` (empty: the default plug-in), with
// the module's host functions made visible to it first. Throws
// std::runtime_error with one line naming the file and what is wrong.
kelmora_shader_fn load_shader(const std::string& path);

} // namespace kpython

#endif
