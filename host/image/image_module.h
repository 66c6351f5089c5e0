// The image module: what kelmora-render draws through OpenImageIO (scene
// textures, decoded by the image reader, through its TextureSystem; label
// text). Image files are decoded by the image reader (image/image_reader.h),
// and every file kelmora-render writes goes through the encoders
// (image/write_image.h). It lives in a module of its own, kelmora-oiio.so,
// which links OpenImageIO and is opened on first use: OpenImageIO brings a few
// hundred shared libraries (every format it was built with), and a run that
// needs none of this never loads them.
//
// The module is built with the renderer from the same headers, so the
// interface is plain C++; it is reached through one C entry point.
#ifndef KELMORA_RENDER_IMAGE_IMAGE_MODULE_H
#define KELMORA_RENDER_IMAGE_IMAGE_MODULE_H

#include "common/vec3.h"
#include "image/file_layout.h"
#include "image/image.h"
#include "image/image_file_info.h"
#include "image/image_reader.h"
#include "image/output_file.h"
#include "image/texture_source.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace krender {

// A scene's textures, opened one by one and looked up by index.
class ModuleTextures {
  public:
    virtual ~ModuleTextures() = default;
    // Takes the decoded image (image/image_reader.h) as texture `index`, the
    // next one; false with the reason when the texture system cannot open it
    // (the texture then looks up black). An image with no pixels (a texture
    // not found) looks up black.
    virtual bool add(TextureImage image, std::size_t index, std::string& reason) = 0;
    // Linear RGB at `uv`, wrapping, bilinear on the full-resolution image.
    virtual Vec3 colour(std::size_t index, TexCoord uv) const = 0;
};

class ImageModule {
  public:
    virtual ~ImageModule() = default;

    // Labels: whether the label font is found; false with the reason.
    virtual bool can_draw_labels(std::string& reason) const = 0;
    // Draws white text into the strip of the canvas; false with the reason
    // when it cannot.
    virtual bool draw_label(Image& canvas, const Region& strip, const std::string& text,
                            std::string& reason) const = 0;

    virtual std::unique_ptr<ModuleTextures> open_texture_set() const = 0;
};

// The module, opened on first use (common/modules.h). Throws
// std::runtime_error when it cannot be.
const ImageModule& image_module();

// The pixel type an ImageFileInfo names; false for one the renderer does
// not write.
bool pixel_type_named(const std::string& name, PixelType& type);

} // namespace krender

// The module's one export: its ImageModule, valid for the life of the process
// (typeless, as every module's entry is: common/modules.h).
extern "C" const void* kelmora_image_module();

#endif
