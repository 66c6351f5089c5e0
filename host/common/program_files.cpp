/*
 * Finds the path of a file that goes with the program: a path recorded by use_companion wins;
 * otherwise it is derived from the running executable's folder, preferring the file beside it over
 * the installed folder.
 */
#include "common/program_files.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace krender {

namespace fs = std::filesystem;

namespace {

// A function-local static is built on first use, so use_companion works even when called from
// another file's static initializer before main.
std::map<std::string, std::string>& chosen_companions() {
    static std::map<std::string, std::string> chosen;
    return chosen;
}

} // namespace

void use_companion(const std::string& name, const std::string& path) {
    // A later call for the same name replaces the earlier path.
    chosen_companions()[name] = path;
}

std::string program_companion(const std::string& name, const std::string& installed_folder) {
    const auto chosen = chosen_companions().find(name);
    if (chosen != chosen_companions().end()) {
        return chosen->second;
    }
    std::error_code error;
    // /proc/self/exe is Linux's link to the running executable.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return name;
    }
    const fs::path program_folder = executable.parent_path();
    const fs::path beside = program_folder / name;
    const fs::path installed = (program_folder / installed_folder / name).lexically_normal();
    // With executable /opt/k/bin/krender, folder "../lib/kelmora" and name "a.so", the installed
    // path normalises to /opt/k/lib/kelmora/a.so; it is chosen only when nothing is beside.
    if (!fs::exists(beside, error) && fs::exists(installed, error)) {
        return installed.string();
    }
    return beside.string();
}

} // namespace krender
