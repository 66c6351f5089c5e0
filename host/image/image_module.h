// The image module: what kelmora-render reads and draws through OpenImageIO
// (scene textures through its TextureSystem, label text, images of any
// format it knows). Every file kelmora-render writes goes through the
// encoders instead (image/write_image.h). It lives in a module of its own, kelmora-oiio.so, which
// links OpenImageIO and is opened on first use: OpenImageIO brings a few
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
    // Opens the source's image (a file, or image bytes or raw texels the
    // scene carries) as texture `index`, the next one; false with the reason
    // when it cannot be read (the texture then looks up black).
    virtual bool add(const TextureSource& source, std::size_t index, std::string& reason) = 0;
    // Linear RGB at `uv`, wrapping, bilinear on the full-resolution image.
    virtual Vec3 colour(std::size_t index, TexCoord uv) const = 0;
};

// An image file's header as OpenImageIO reads it.
struct ImageFileInfo {
    std::string format; // OpenImageIO's name for it: "png", "openexr", "tiff"...
    int x = 0, y = 0, width = 0, height = 0;                     // its pixels
    int full_x = 0, full_y = 0, full_width = 0, full_height = 0; // its frame
    int depth = 1;
    bool deep = false;
    std::vector<std::string> channels;
    int alpha_channel = -1;
    std::string stored;                    // the pixel type: "uint8", "uint16", "half", "float"...
    bool floating = false;                 // a floating-point pixel type
    std::vector<TextAttribute> attributes; // its string attributes
    float exif_focal_35mm = 0.0f;          // Exif:FocalLengthIn35mmFilm; 0 for none

    // The attribute's value; empty when the file has none.
    std::string attribute(const std::string& name) const;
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

    // The header of the image at `path`; false with one line of reason when
    // it cannot be opened. PNGs are read with unassociated alpha, as stored.
    virtual bool read_info(const std::string& path, ImageFileInfo& info,
                           std::string& reason) const = 0;
    // Its pixels as the encoders take them (image/file_layout.h): `stored`
    // must be its own type; rows `row_bytes` apart from `first`. False with
    // one line of reason.
    virtual bool read_pixels(const std::string& path, PixelType stored, void* first,
                             std::ptrdiff_t row_bytes, std::string& reason) const = 0;
    // Whether it opens and every pixel of it decodes.
    virtual bool reads_whole(const std::string& path) const = 0;

    // The plate of a warp: its pixels as floats over its display window, its
    // origin at 0,0, with an alpha channel (1 where the image has none).
    // Throws std::runtime_error naming the file.
    virtual FloatPixels read_plate(const std::string& path) const = 0;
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
