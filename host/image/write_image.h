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

// Writes float pixels of any channels (a warped image, a lens map) in the
// target's format and depth, all or nothing: integer files get the values
// as they are (they must be in the file's encoding) with the alpha taken
// out of the colour; a JPEG the colour channels only. Throws
// std::runtime_error naming the problem.
void write_float_image(const FloatPixels& pixels, const OutputTarget& target,
                       const ImageSettings& settings);

// The bytes write_float_image() would write, made in memory.
std::string encode_float_image(const FloatPixels& pixels, const OutputTarget& target,
                               const ImageSettings& settings);

} // namespace krender

#endif
