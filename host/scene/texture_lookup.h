// A scene's textures, opened with OpenImageIO's TextureSystem and looked up
// by texture coordinates. Lookups are bilinear on the full-resolution image,
// with no filter footprint, so a colour depends only on its coordinates:
// the same bits on any thread, in any order.
#ifndef KELMORA_RENDER_TEXTURE_LOOKUP_H
#define KELMORA_RENDER_TEXTURE_LOOKUP_H

#include "scene/scene.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace krender {

class TextureLookup {
  public:
    ~TextureLookup();
    TextureLookup(const TextureLookup&) = delete;
    TextureLookup& operator=(const TextureLookup&) = delete;

    // Linear RGB of texture `index` at `uv` (wrapping); black for a texture
    // that could not be opened.
    Vec3 colour(std::int32_t index, TexCoord uv) const;

    struct State;

  private:
    friend void open_textures(Scene&, const std::string&, const std::vector<std::string>&,
                              std::FILE*);
    TextureLookup();
    std::unique_ptr<State> state_;
};

// Opens every texture of `scene` and sets scene.texture_lookup. A texture
// file the scene's path does not lead to is looked for by its name beside
// the scene file (`scene_name`) and then in `search_folders`
// (scene/texture_search.h); where it is found, its TextureSource's path
// becomes that file. A texture that is not found gets one warning line on
// `warnings`, naming the scene and the texture (and the name looked for),
// and the materials that use it keep their flat colour. Textures are decoded
// by the image reader (image/image_reader.h); one that is found but does not
// decode throws std::runtime_error "scene NAME: texture FILE: reason".
void open_textures(Scene& scene, const std::string& scene_name,
                   const std::vector<std::string>& search_folders, std::FILE* warnings);

// The same with no search path: beside the scene file only.
void open_textures(Scene& scene, const std::string& scene_name, std::FILE* warnings);

} // namespace krender

#endif
