// What kind of binary a plug-in file holds, read from its first bytes, so
// that a plug-in built for another machine or system is refused in words
// that name both sides instead of with the dynamic loader's message.
#ifndef KELMORA_RENDER_PLUGIN_BINARY_KIND_H
#define KELMORA_RENDER_PLUGIN_BINARY_KIND_H

#include <cstddef>
#include <string>
#include <vector>

namespace krender {

// How many bytes of a file binary_mismatch() reads at most.
constexpr std::size_t binary_header_size = 4096;

// The start of `path` (at most binary_header_size bytes; empty when it
// cannot be read).
std::vector<unsigned char> read_binary_header(const std::string& path);

// Empty when `plugin` is the header of a shared library this program can
// load, given `program`, the header of this program's own executable.
// Otherwise what the plug-in is and what this renderer needs, as in
// "is a 32-bit PowerPC plug-in; this kelmora-render loads x86-64 plug-ins".
std::string binary_mismatch(const std::vector<unsigned char>& plugin,
                            const std::vector<unsigned char>& program);

} // namespace krender

#endif
