// Files that go with kelmora-render, found from where the running program
// lies, in a build tree and in an installed tree alike.
#ifndef KELMORA_RENDER_COMMON_PROGRAM_FILES_H
#define KELMORA_RENDER_COMMON_PROGRAM_FILES_H

#include <string>

namespace krender {

// `name` beside the running executable (a build tree) or, when there is none
// there, in `installed_folder`, relative to the executable's folder (an
// installed tree: ../lib/kelmora from bin/). The path beside the executable
// when neither exists; just `name` when the executable cannot be found.
std::string program_companion(const std::string& name, const std::string& installed_folder);

} // namespace krender

#endif
