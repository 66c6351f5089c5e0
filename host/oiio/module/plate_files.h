// The files of a warp: the plate read whole as floats, and the warped image
// written in the plate's pixel type where the output's format holds it.
#ifndef KELMORA_RENDER_OIIO_MODULE_PLATE_FILES_H
#define KELMORA_RENDER_OIIO_MODULE_PLATE_FILES_H

#include "oiio/oiio_module.h"

#include <string>

namespace krender {

FloatPixels read_plate_pixels(const std::string& path);

void write_lens_file(const std::string& file, const OutputTarget& target, const FloatPixels& lens,
                     const ImageFileInfo& plate, const std::vector<TextAttribute>& text);

} // namespace krender

#endif
