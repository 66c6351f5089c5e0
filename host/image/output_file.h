// Where an image goes, checked before anything is rendered, and writing it
// all or nothing.
#ifndef KELMORA_RENDER_IMAGE_OUTPUT_FILE_H
#define KELMORA_RENDER_IMAGE_OUTPUT_FILE_H

#include "image/file_layout.h"

#include <functional>
#include <optional>
#include <string>

namespace krender {

enum class ImageFormat {
    png,  // 8- or 16-bit sRGB with unassociated alpha
    exr,  // linear half or float with associated alpha
    tiff, // 8- or 16-bit sRGB with unassociated alpha, or linear float with associated alpha
    jpeg, // 8-bit sRGB without alpha: the image composited over black
};

// The channels' type in the file; `usual` is the format's own default
// (8 bits, or half for an EXR).
enum class ChannelDepth { usual, bits8, bits16, half, float32 };

// The depths' names on the command line ("8", "16", "half", "float"), both
// ways: `usual` for a name that is none of them, "" for `usual`.
ChannelDepth channel_depth_named(const std::string& name);
const char* channel_depth_name(ChannelDepth depth);

// How the file is written, as the command line gave it.
struct OutputSettings {
    ChannelDepth depth = ChannelDepth::usual;
    int jpeg_quality = 0; // 1 to 100; 0: OpenImageIO's default
};

struct OutputTarget {
    std::string path;
    ImageFormat format = ImageFormat::png;
    ChannelDepth depth = ChannelDepth::bits8; // never `usual`: resolved per format
    int jpeg_quality = 0;
    // When the file says it was made, "YYYY:MM:DD hh:mm:ss" in UTC; empty for
    // no time at all.
    std::string date_time;
};

// The target `path` names, with the settings the command line gave: its
// format from its extension, its depth resolved for that format. Throws
// UsageError when there is no path, the extension is unknown, or a setting
// does not apply to the format. No file or folder is looked at.
OutputTarget resolve_output(const std::string& path, const OutputSettings& settings = {});

// Checks that the target names a writable file in an existing folder, and
// reads the file's date from SOURCE_DATE_EPOCH (whole seconds since 1970, as
// reproducible builds set it); without it the file holds no time, so that
// renders of one frame with the same settings are the same bytes. Throws
// std::runtime_error naming the problem.
OutputTarget prepare_output(OutputTarget target);

// The target of an image made in memory: resolved as resolve_output() does,
// with the date prepare_output() reads; no file or folder is looked at.
OutputTarget memory_target(const std::string& name, const OutputSettings& settings = {});

// The format an extension names (in any case); none for one this does not write.
std::optional<ImageFormat> format_of_path(const std::string& path);

// Whether the format records a region's place in its frame (for --merge).
bool records_region(ImageFormat format);

// Has `write` write the file, to a temporary file beside the target whose
// path it is given, and renames that into place, so the target is either the
// whole new image or untouched, also when the write fails, throws or is
// interrupted. Throws std::runtime_error naming the problem.
void write_file_through(const OutputTarget& target,
                        const std::function<void(const std::string& file)>& write);

// Writes a file already encoded (a format of its own, not an image of the
// formats above) through write_file_through().
void write_bytes_through(const OutputTarget& target, const std::string& bytes);

// Writes `pixels`, laid out and given as `layout` says (image/file_layout.h),
// encoded in the target's format, through write_file_through(). Throws
// std::runtime_error naming the problem.
void write_pixels(const OutputTarget& target, const FileLayout& layout, const void* pixels);

// The bytes write_pixels() would write to the target's file, made in memory:
// no file is touched (the path only names the image in error messages).
// Throws std::runtime_error when they cannot be encoded.
std::string encode_pixels(const OutputTarget& target, const FileLayout& layout, const void* pixels);

} // namespace krender

#endif
