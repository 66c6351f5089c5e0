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
// A path given to use_companion() first.
std::string program_companion(const std::string& name, const std::string& installed_folder);

// Makes `path` the companion called `name`: for programs that do not lie
// where kelmora-render does (tests, benchmarks, fuzzers), chosen before main.
void use_companion(const std::string& name, const std::string& path);

} // namespace krender

#endif
