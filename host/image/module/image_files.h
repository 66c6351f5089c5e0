// Reading image files of any format OpenImageIO knows: headers, pixels, and
// whether a file decodes to its last pixel.
#ifndef KELMORA_RENDER_IMAGE_MODULE_IMAGE_FILES_H
#define KELMORA_RENDER_IMAGE_MODULE_IMAGE_FILES_H

#include "image/image_module.h"

#include <string>

namespace krender {

// OpenImageIO's messages may run over several lines; a failure shows one.
std::string first_line(const std::string& message);

bool read_file_info(const std::string& path, ImageFileInfo& info, std::string& reason);

bool read_given_pixels(const std::string& path, PixelType stored, void* first,
                       std::ptrdiff_t row_bytes, std::string& reason);

bool decodes_whole(const std::string& path);

} // namespace krender

#endif
