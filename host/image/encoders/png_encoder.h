// A PNG file made by libpng in memory.
#ifndef KELMORA_RENDER_IMAGE_ENCODERS_PNG_ENCODER_H
#define KELMORA_RENDER_IMAGE_ENCODERS_PNG_ENCODER_H

#include "image/file_layout.h"

#include <string>

namespace krender {

// The whole PNG file of `pixels` (8 or 16 bits, 1 to 4 channels: grey, grey
// and alpha, RGB, RGBA) as `layout` describes it: the sRGB chunks (or a gamma
// of 1 for linear values), an oFFs of the layout's x and y in pixels, a tIME
// when it has a date, then one tEXt chunk per text attribute in its order.
// Throws std::runtime_error, one line, when libpng cannot write it.
std::string encode_png(const FileLayout& layout, const void* pixels);

} // namespace krender

#endif
