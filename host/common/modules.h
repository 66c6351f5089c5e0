// kelmora-render's modules: shared libraries of its own that it opens when a
// run first needs one, so that a run loads only the libraries it uses.
// Each is built with the renderer from the same headers, and exports one C
// function, `const void* ENTRY()`, that returns what it offers; the header
// that declares the entry says what that points to.
#ifndef KELMORA_RENDER_COMMON_MODULES_H
#define KELMORA_RENDER_COMMON_MODULES_H

#include <string>

namespace krender {

// What the module file `name` (say, "kelmora-oiio.so") offers: the pointer
// its exported function `entry` returns. The module is found beside the
// program or in its library folder (as the scene reader is), or where
// use_module() said; it is opened once and kept for the life of the
// process. Throws std::runtime_error naming the file and `what` the module
// is for when it cannot be opened.
const void* module_entry(const std::string& name, const char* entry, const char* what);

// The file to open for the module `name` instead (tests, which do not lie
// beside the program).
void use_module(const std::string& name, const std::string& path);

} // namespace krender

#endif
