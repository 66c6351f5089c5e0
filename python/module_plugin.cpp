#include "module_plugin.h"

#include "plugin/lens_plugin.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace kpython {

namespace fs = std::filesystem;

namespace {

// The file this module was loaded from.
fs::path module_file() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&default_plugin_path), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    return fs::path(info.dli_fname);
}

// Reopening the module's own file with RTLD_GLOBAL adds the symbols it
// exports (the host functions, and the module's entry) to those every later
// library binds against; the plug-in binds its calls lazily, on the first
// ray, from there.
void share_host_functions() {
    static std::once_flag shared;
    std::call_once(shared, [] {
        const fs::path file = module_file();
        if (file.empty() || dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL) == nullptr) {
            throw std::runtime_error("kelmora: cannot offer the host functions to the plug-in");
        }
    });
}

} // namespace

std::string default_plugin_path() {
    const fs::path folder = module_file().parent_path();
    const fs::path built = (folder / KELMORA_PLUGIN_DIR_FROM_BUILT_MODULE / "kelmora.so");
    const fs::path installed =
        (folder / KELMORA_PLUGIN_DIR_FROM_INSTALLED_MODULE / "kelmora.so").lexically_normal();
    std::error_code error;
    if (!fs::exists(built, error) && fs::exists(installed, error)) {
        return installed.string();
    }
    return built.lexically_normal().string();
}

kelmora_shader_fn load_shader(const std::string& path) {
    share_host_functions();
    const std::string file = path.empty() ? default_plugin_path() : path;
    return krender::load_lens_plugin(file, "kelmora").shader;
}

} // namespace kpython
