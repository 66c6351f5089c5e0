// A TIFF file made by libtiff in memory.
#ifndef KELMORA_RENDER_IMAGE_ENCODERS_TIFF_ENCODER_H
#define KELMORA_RENDER_IMAGE_ENCODERS_TIFF_ENCODER_H

#include "image/file_layout.h"

#include <string>

namespace krender {

// The whole TIFF file of `pixels` (8 or 16 bits, or float; 1 to 4 channels:
// grey or RGB, with the rest extra samples) as `layout` describes it: one
// image in strips of 32 rows, interleaved, deflate with a predictor or none,
// alpha unassociated for sRGB values and associated for linear ones, a
// DateTime, and for sRGB an Exif directory saying so. A TIFF holds no text
// attributes: a layout with some is refused. Throws std::runtime_error, one
// line, when libtiff cannot write it.
std::string encode_tiff(const FileLayout& layout, const void* pixels);

} // namespace krender

#endif
