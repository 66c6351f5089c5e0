/*
 * Loads a lens-shader plug-in and checks it in this order: the path exists and is not a folder,
 * its binary header matches this executable's, dlopen accepts it, and it exports the shader and
 * its _version function. Finally the reported version must be the supported one. Each failure
 * names the plug-in's path.
 */
#include "plugin/lens_plugin.h"

#include "common/errors.h"
#include "common/program_files.h"
#include "common/text.h"
#include "plugin/binary_kind.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace krender {

namespace fs = std::filesystem;

namespace {

void* resolve(void* library, const std::string& path, const std::string& name) {
    // Clearing dlerror() first means no stale message from an earlier call is left behind; a null
    // address counts as a missing symbol.
    dlerror();
    void* address = dlsym(library, name.c_str());
    if (address == nullptr) {
        fail("plug-in " + path, "does not export '" + name + "'");
    }
    return address;
}

} // namespace

std::string default_plugin_path() {
    return program_companion("kelmora.so", KELMORA_PLUGIN_DIR_FROM_PROGRAM);
}

LensPlugin load_lens_plugin(const std::string& path, const std::string& shader_name) {
    std::error_code error;
    // With an error_code, exists() returns false instead of throwing, so a path that cannot be
    // checked is also reported as missing.
    if (!fs::exists(path, error)) {
        fail("plug-in " + path, "no such file; give the plug-in's path with --plugin");
    }
    if (fs::is_directory(path, error)) {
        fail("plug-in " + path, "is a folder");
    }
    // /proc/self/exe is this process's own executable, which gives the program's side of the
    // comparison.
    const std::string mismatch =
        binary_mismatch(read_binary_header(path), read_binary_header("/proc/self/exe"));
    if (!mismatch.empty()) {
        throw std::runtime_error("plug-in " + path + " " + mismatch);
    }
    // dlopen searches the library path for names without a slash; a plug-in
    // path always means this file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // With RTLD_LOCAL, the plug-in's symbols do not satisfy references from libraries loaded
    // later.
    void* library = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        fail("plug-in " + path, "cannot be loaded: " + one_line(dlerror()));
    }
    LensPlugin plugin;
    plugin.shader = reinterpret_cast<kelmora_shader_fn>(resolve(library, path, shader_name));
    const auto version_of =
        reinterpret_cast<kelmora_version_fn>(resolve(library, path, shader_name + "_version"));
    plugin.version = version_of();
    if (plugin.version != supported_shader_version) {
        fail("plug-in " + path, "shader '" + shader_name + "' has version " +
                                    std::to_string(plugin.version) +
                                    "; this renderer supports version " +
                                    std::to_string(supported_shader_version) + " only");
    }
    return plugin;
}

} // namespace krender
