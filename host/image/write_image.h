// Writing a rendered image, to a file or into memory: sRGB for a PNG, linear
// half or float for an EXR.
#ifndef KELMORA_RENDER_IMAGE_WRITE_IMAGE_H
#define KELMORA_RENDER_IMAGE_WRITE_IMAGE_H

#include "image/image.h"
#include "image/output_file.h"
#include "image/settings.h"

#include <string>

namespace krender {

// Writes the image, recording its place in a frame of frame_width x
// frame_height and the settings that made it (see file_header()), all or
// nothing (see write_pixels()). Its pixels are converted for the file on
// `threads` threads; the file is the same bytes on any number.
void write_image(const Image& image, const OutputTarget& target, int frame_width, int frame_height,
                 const ImageSettings& settings, int threads);

// The bytes write_image() would write to the target's file, made in memory
// (for the live preview's pictures and downloads), on the calling thread.
// Throws std::runtime_error when they cannot be encoded.
std::string encode_image(const Image& image, const OutputTarget& target, int frame_width,
                         int frame_height, const ImageSettings& settings);

} // namespace krender

#endif
