// An OpenEXR file made by the OpenEXR library in memory.
#ifndef KELMORA_RENDER_IMAGE_ENCODERS_EXR_ENCODER_H
#define KELMORA_RENDER_IMAGE_ENCODERS_EXR_ENCODER_H

#include "image/file_layout.h"

#include <string>

namespace krender {

// The whole scanline OpenEXR file of `pixels` (given as float, stored half
// or float, any number of channels) as `layout` describes it: its data
// window at the layout's x and y inside a display window of its full size,
// zip or no compression, a capDate (empty when the layout has no date) and,
// with a date, a utcOffset of 0 since the date is UTC, and one string
// attribute per text attribute. Half values are rounded to the nearest, ties
// to even. Throws std::runtime_error, one line, when OpenEXR cannot write it.
std::string encode_exr(const FileLayout& layout, const void* pixels);

} // namespace krender

#endif
