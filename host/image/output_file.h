// Where an image goes, checked before anything is rendered, and writing it
// all or nothing.
#ifndef KELMORA_RENDER_IMAGE_OUTPUT_FILE_H
#define KELMORA_RENDER_IMAGE_OUTPUT_FILE_H

#include <OpenImageIO/imageio.h>

#include <string>

namespace krender {

enum class ImageFormat {
    png, // 8-bit sRGB with unassociated alpha
    exr, // linear with associated alpha
};

struct OutputTarget {
    std::string path;
    ImageFormat format = ImageFormat::png;
    bool exr_float = false; // 32-bit float EXR channels instead of half
    // When the file says it was made, "YYYY:MM:DD hh:mm:ss" in UTC; empty for
    // no time at all.
    std::string date_time;
};

// Checks that the path names a writable file in an existing folder with a
// known extension, and reads the file's date from SOURCE_DATE_EPOCH (whole
// seconds since 1970, as reproducible builds set it); without it the file
// holds no time, so that renders of one frame with the same settings are the
// same bytes. Throws std::runtime_error naming the problem.
OutputTarget prepare_output(const std::string& path, bool exr_float);

// Writes `pixels` (of type `given`, laid out as `header` says) to a temporary
// file beside the target and renames it into place, so the target is either
// the whole new image or untouched, also when the write fails, throws or is
// interrupted. Throws std::runtime_error naming the problem.
void write_pixels(const OutputTarget& target, const OIIO::ImageSpec& header, OIIO::TypeDesc given,
                  const void* pixels);

} // namespace krender

#endif
