// Assimp's PLY reader cannot be trusted with every header:
// - it never returns from a header that lacks its end_header line, asking
//   for the next line after the last for ever;
// - an element declared a second time ("element vertex" again, or "element
//   face") makes it write past the arrays it sized for the first;
// - it sets aside room for as many instances of an element as the header
//   declares before reading any, so a count of billions takes all memory.
// And Assimp picks that reader by content as well as by name (a .gltf its
// glTF readers turn down is tried as PLY next). So the header of any file
// that starts as PLY does, with the letters "ply" in any case, is checked
// for all three before Assimp sees the file, whatever its name.
#ifndef KELMORA_RENDER_SCENE_PLY_HEADER_H
#define KELMORA_RENDER_SCENE_PLY_HEADER_H

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>

namespace krender {

// Empty when the file is not PLY or its header is safe to give Assimp;
// otherwise why it cannot be read. `bytes` must be at its start and able to
// seek back there; `size` is the whole file's.
std::string ply_header_problem(std::streambuf& bytes, std::uintmax_t size);

// The same for a file's bytes in memory.
std::string ply_header_problem(const void* data, std::size_t size);

} // namespace krender

#endif
