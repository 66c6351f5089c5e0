/*
 * Checks a path before any reader is started, giving a short reason or an empty string, and looks
 * up a header's string attributes by name.
 */
#include "image/image_file_info.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace krender {

std::string image_file_problem(const std::string& path) {
    struct stat file {};
    if (stat(path.c_str(), &file) != 0) {
        return errno == ENOENT ? "no such file"
                               : std::string("cannot open it: ") + std::strerror(errno);
    }
    if (!S_ISREG(file.st_mode)) {
        return "not a file";
    }
    if (file.st_size == 0) {
        return "the file is empty";
    }
    if (access(path.c_str(), R_OK) != 0) {
        return std::string("cannot open it: ") + std::strerror(errno);
    }
    return "";
}

// Returns the first attribute with that name, so a later duplicate is never seen; a missing name
// reads as empty.
std::string ImageFileInfo::attribute(const std::string& name) const {
    for (const TextAttribute& found : attributes) {
        if (found.name == name) {
            return found.value;
        }
    }
    return "";
}

} // namespace krender
