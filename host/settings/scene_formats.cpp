/*
 * Lists the file extensions Assimp reads by opening its shared library at run time, looking up
 * aiGetExtensionList with dlsym, and splitting the list that function fills. If the library cannot
 * be opened or the function is missing, the result is an empty list.
 */
#include "settings/scene_formats.h"

#include <assimp/types.h>

#include <dlfcn.h>

#include <sstream>

namespace krender {

std::vector<std::string> extensions_in_list(const std::string& list) {
    std::vector<std::string> extensions;
    std::istringstream entries(list);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        // Keeps only entries that begin with "*." and have something after it, so "*.obj" gives
        // "obj" while "*." or a bare "obj" is dropped.
        if (entry.rfind("*.", 0) == 0 && entry.size() > 2) {
            extensions.push_back(entry.substr(2));
        }
    }
    return extensions;
}

std::vector<std::string> assimp_extensions() {
    // Opened for this one call and kept: Assimp has no way to be unloaded.
    void* const library = dlopen(KELMORA_ASSIMP_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        return {};
    }
    using ListFunction = void (*)(aiString*);
    const auto list_of = reinterpret_cast<ListFunction>(dlsym(library, "aiGetExtensionList"));
    if (list_of == nullptr) {
        return {};
    }
    aiString list;
    list_of(&list);
    return extensions_in_list(std::string(list.data, list.length));
}

} // namespace krender
