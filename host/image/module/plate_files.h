// The plate of a warp, read whole as floats.
#ifndef KELMORA_RENDER_IMAGE_MODULE_PLATE_FILES_H
#define KELMORA_RENDER_IMAGE_MODULE_PLATE_FILES_H

#include "image/image_module.h"

#include <string>

namespace krender {

FloatPixels read_plate_pixels(const std::string& path);

} // namespace krender

#endif
