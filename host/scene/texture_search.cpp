/*
 * Splits a ':'-separated search path into folders, and finds a texture either at the path the
 * scene gives or, by its last path component alone, first beside the scene and then in each search
 * folder in order. Existence checks use the error_code overload of is_regular_file, so a missing
 * or unreadable path counts as no file instead of throwing.
 */
#include "scene/texture_search.h"

#include <filesystem>
#include <sstream>
#include <system_error>

namespace krender {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

} // namespace

std::vector<std::string> texture_search_folders(const std::string& search_path) {
    std::vector<std::string> folders;
    std::istringstream entries(search_path);
    std::string folder;
    // Empty entries are dropped: "a::b", a leading ':' or a trailing ':' leave only the real
    // folders, and "::" gives none.
    while (std::getline(entries, folder, ':')) {
        if (!folder.empty()) {
            folders.push_back(folder);
        }
    }
    return folders;
}

std::string texture_file_name(const std::string& written) {
    // Both separators count because the path may be written on another system: "D:\x\wood.jpg"
    // gives "wood.jpg".
    const std::size_t separator = written.find_last_of("/\\");
    const std::string name =
        separator == std::string::npos ? written : written.substr(separator + 1);
    return name == "." || name == ".." ? std::string() : name;
}

std::string find_texture_file(const std::string& path, const std::string& scene_folder,
                              const std::vector<std::string>& folders) {
    if (is_file(path)) {
        return path;
    }
    const std::string name = texture_file_name(path);
    if (name.empty()) {
        return "";
    }
    // A scene named without a folder has an empty parent, which means the working directory.
    std::vector<std::string> places{scene_folder.empty() ? std::string(".") : scene_folder};
    places.insert(places.end(), folders.begin(), folders.end());
    for (const std::string& folder : places) {
        const fs::path candidate = fs::path(folder) / name;
        if (is_file(candidate)) {
            return candidate.string();
        }
    }
    return "";
}

} // namespace krender
