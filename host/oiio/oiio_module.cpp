/*
 * Loads the shared library that carries OpenImageIO on first use and hands out its table of
 * functions. use_oiio_module may name the library's path; otherwise it is looked for beside the
 * program. oiio_module opens it once per process under std::call_once, so a path set after the
 * first call has no effect.
 */
#include "oiio/oiio_module.h"

#include "common/errors.h"
#include "common/program_files.h"

#include <dlfcn.h>

#include <mutex>

namespace krender {

namespace {

const char module_name[] = "kelmora-oiio.so";

// A function-local static, constructed at first use, so a static initialiser in another file, as
// in built_module.cpp, can set it before main.
std::string& chosen_module() {
    static std::string path;
    return path;
}

std::string one_line(const char* message) {
    const std::string text = message != nullptr ? message : "unknown error";
    // Keeps the text up to the first newline; with none, find gives npos and the whole text is
    // kept.
    return text.substr(0, text.find('\n'));
}

// Opened once and kept: the module holds OpenImageIO's caches and its
// functions stay valid for the life of the process.
const OiioModule* load_module() {
    const std::string path = chosen_module().empty()
                                 ? program_companion(module_name, KELMORA_READER_DIR_FROM_PROGRAM)
                                 : chosen_module();
    // RTLD_NOW resolves every symbol at load, so a mismatched library fails here; RTLD_LOCAL keeps
    // its symbols out of the global namespace.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fail(path, "cannot load the OpenImageIO module: " + one_line(dlerror()));
    }
    using Entry = const OiioModule* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "kelmora_oiio_module"));
    if (entry == nullptr) {
        fail(path, "not kelmora-render's OpenImageIO module: it has no kelmora_oiio_module");
    }
    return entry();
}

} // namespace

const OiioModule& oiio_module() {
    static std::once_flag opened;
    static const OiioModule* module = nullptr;
    // If load_module leaves by an exception, call_once does not count the call as done and a later
    // call tries again.
    std::call_once(opened, [] { module = load_module(); });
    return *module;
}

void use_oiio_module(const std::string& path) {
    chosen_module() = path;
}

std::string ImageFileInfo::attribute(const std::string& name) const {
    for (const TextAttribute& found : attributes) {
        if (found.name == name) {
            return found.value;
        }
    }
    return "";
}

// Exact, case-sensitive match; on an unknown name returns false and leaves `type` untouched.
bool pixel_type_named(const std::string& name, PixelType& type) {
    static const struct {
        const char* name;
        PixelType type;
    } named[] = {{"uint8", PixelType::uint8},
                 {"uint16", PixelType::uint16},
                 {"half", PixelType::half},
                 {"float", PixelType::float32}};
    for (const auto& entry : named) {
        if (name == entry.name) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

} // namespace krender
