// Where a texture's image comes from, and where on it a point lies.
#ifndef KELMORA_RENDER_IMAGE_TEXTURE_SOURCE_H
#define KELMORA_RENDER_IMAGE_TEXTURE_SOURCE_H

#include <cstdint>
#include <string>
#include <vector>

namespace krender {

struct TexCoord {
    float u = 0.0f, v = 0.0f;
};

// Where a texture's image comes from: a file (`path`), or an image a scene
// file carries inside it (`bytes`): an encoded image file (a PNG or JPEG,
// say), or, when raw_width is not 0, raw_width x raw_height texels of four
// bytes each (blue, green, red, alpha), row by row from the top.
struct TextureSource {
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::uint32_t raw_width = 0;
    std::uint32_t raw_height = 0;
};

} // namespace krender

#endif
