// The encoders of the formats a render writes less often (EXR, TIFF, JPEG),
// in a module of their own, kelmora-formats.so, opened when one is first
// used: their libraries (OpenEXR, libtiff and what it brings, libjpeg) then
// load only for a run that writes one. PNG's encoder is part of the program.
#ifndef KELMORA_RENDER_IMAGE_ENCODERS_FORMAT_ENCODERS_H
#define KELMORA_RENDER_IMAGE_ENCODERS_FORMAT_ENCODERS_H

#include "image/file_layout.h"

#include <string>

namespace krender {

using Encoder = std::string (*)(const FileLayout& layout, const void* pixels);

// As image/encoders/exr_encoder.h, tiff_encoder.h and jpeg_encoder.h say.
struct FormatEncoders {
    Encoder exr, tiff, jpeg;
};

// The module's encoders. Throws std::runtime_error when it cannot be opened.
const FormatEncoders& format_encoders();

} // namespace krender

// The module's one export: its FormatEncoders, valid for the life of the
// process (typeless, as every module's entry is: common/modules.h).
extern "C" const void* kelmora_format_encoders();

#endif
