// Reading a user's image file: in a child process under limits (the
// kelmora-image-reader program, common/child_reader.h), since the image
// libraries are not hardened against malformed files. Every image that
// comes from a user is read here: a warp's plate, region files to merge, a
// scene's textures, frames --skip-existing looks at. A file is refused in
// one line, never with a crash, a hang or a library's own text.
#ifndef KELMORA_RENDER_IMAGE_IMAGE_READER_H
#define KELMORA_RENDER_IMAGE_IMAGE_READER_H

#include "common/child_reader.h"
#include "image/file_layout.h"
#include "image/image.h"
#include "image/image_file_info.h"
#include "image/image_wire.h"
#include "image/texture_source.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace krender {

// An image refused: what() is "FILE: reason", reason() the reason alone.
class ImageRefused : public std::runtime_error {
  public:
    ImageRefused(const std::string& file, const std::string& reason)
        : std::runtime_error(file + ": " + reason), reason_(reason) {}
    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
};

// The limits an image reader runs under: the address space for the largest
// image's pixels and the libraries, 20 s of wall time, and as much CPU time
// on each core.
ChildLimits image_reader_limits();

// The reader program: kelmora-image-reader beside this program (a build
// tree) or in the folder helper programs are installed in.
std::string default_image_reader();
// Makes `program` the reader: for programs that do not lie where
// kelmora-render does, such as tests.
void use_image_reader(const std::string& program);

// The file's header. Throws ImageRefused.
ImageFileInfo read_image_header(const std::string& path);

// The plate of a warp: its pixels as floats over its display window, its
// origin at 0,0, with an alpha channel (1 where the image has none). Throws
// ImageRefused.
FloatPixels read_plate(const std::string& path);

// The data window's pixels as the encoders take them (image/file_layout.h),
// alpha as stored, rows `row_bytes` apart from `first`; `channels` the
// number the caller made room for. Throws ImageRefused.
void read_image_pixels(const std::string& path, PixelType stored, int channels, void* first,
                       std::ptrdiff_t row_bytes);

// Whether the file opens and every pixel of it decodes.
bool image_reads_whole(const std::string& path);

// A texture's image, decoded: its header, and its data window's pixels in
// their own type, alpha associated as a texture system reads them.
struct TextureImage {
    ImageFileInfo info;
    ValueType type = ValueType::none;
    std::vector<std::uint8_t> pixels;
};
// Throws ImageRefused naming the file (or "embedded image" for bytes a
// scene carries).
TextureImage read_texture_image(const TextureSource& source);

} // namespace krender

#endif
