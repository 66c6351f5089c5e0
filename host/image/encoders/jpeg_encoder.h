// A JPEG file made by libjpeg in memory.
#ifndef KELMORA_RENDER_IMAGE_ENCODERS_JPEG_ENCODER_H
#define KELMORA_RENDER_IMAGE_ENCODERS_JPEG_ENCODER_H

#include "image/file_layout.h"

#include <string>

namespace krender {

// The whole baseline JPEG file of `pixels` (8 bits, grey or RGB) as `layout`
// describes it: libjpeg's JFIF defaults, YCbCr with 4:2:0 chroma for RGB,
// the layout's quality, and an Exif block with the layout's date and, for
// sRGB values, ColorSpace 1. A JPEG holds no text attributes: a layout with
// some is refused. Throws std::runtime_error, one line, when libjpeg cannot
// write it.
std::string encode_jpeg(const FileLayout& layout, const void* pixels);

// The quality a layout's jpeg_quality of 0 stands for.
constexpr int usual_jpeg_quality = 98;

} // namespace krender

#endif
