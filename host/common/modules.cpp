/*
 * Loads plug-in modules on first use and caches, by name, what each one's entry function returned.
 * use_module records a path for a name; module_entry takes that path, or else the program's
 * companion, opens it under the shared lock and stores the result, so a path chosen after its name
 * was opened is never used.
 */
#include "common/modules.h"

#include "common/errors.h"
#include "common/program_files.h"
#include "common/text.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace krender {

namespace {

struct Modules {
    std::mutex lock;
    std::map<std::string, std::string> chosen; // name: path
    std::map<std::string, const void*> opened; // name: what its entry returned
};

Modules& modules() {
    static Modules all;
    return all;
}

const void* open_module(const std::string& path, const char* entry, const char* what) {
    // RTLD_NOW makes a module with unresolved symbols fail here rather than at a later call.
    void* const library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fail(path, std::string("cannot load the ") + what + " module: " + one_line(dlerror()));
    }
    using Entry = const void* (*)();
    const auto offered = reinterpret_cast<Entry>(dlsym(library, entry));
    if (offered == nullptr) {
        fail(path, std::string("not kelmora-render's ") + what + " module: it has no " + entry);
    }
    return offered();
}

} // namespace

const void* module_entry(const std::string& name, const char* entry, const char* what) {
    Modules& all = modules();
    const std::lock_guard<std::mutex> hold(all.lock);
    const auto found = all.opened.find(name);
    if (found != all.opened.end()) {
        return found->second;
    }
    const auto chosen = all.chosen.find(name);
    const std::string path = chosen != all.chosen.end()
                                 ? chosen->second
                                 : program_companion(name, KELMORA_READER_DIR_FROM_PROGRAM);
    const void* const offered = open_module(path, entry, what);
    // A failed open throws before this, so nothing is stored and the next call tries again.
    all.opened.emplace(name, offered);
    return offered;
}

void use_module(const std::string& name, const std::string& path) {
    Modules& all = modules();
    const std::lock_guard<std::mutex> hold(all.lock);
    all.chosen[name] = path;
}

} // namespace krender
