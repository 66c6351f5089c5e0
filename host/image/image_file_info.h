// An image file's header, as its reader found it.
#ifndef KELMORA_RENDER_IMAGE_IMAGE_FILE_INFO_H
#define KELMORA_RENDER_IMAGE_IMAGE_FILE_INFO_H

#include "image/file_layout.h"

#include <string>
#include <vector>

namespace krender {

struct ImageFileInfo {
    std::string format; // OpenImageIO's name for it: "png", "openexr", "tiff"...
    int x = 0, y = 0, width = 0, height = 0;                     // its pixels
    int full_x = 0, full_y = 0, full_width = 0, full_height = 0; // its frame
    int depth = 1;
    bool deep = false;
    std::vector<std::string> channels;
    int alpha_channel = -1;
    std::string stored;                    // the pixel type: "uint8", "uint16", "half", "float"...
    bool floating = false;                 // a floating-point pixel type
    std::vector<TextAttribute> attributes; // its string attributes
    float exif_focal_35mm = 0.0f;          // Exif:FocalLengthIn35mmFilm; 0 for none

    // The attribute's value; empty when the file has none.
    std::string attribute(const std::string& name) const;
};

// Why the file at `path` cannot be an image to read ("no such file", "not
// a file" for a folder, FIFO or device, which would block a reader or feed
// it without end, "the file is empty"); empty when it can. Opens nothing.
std::string image_file_problem(const std::string& path);

} // namespace krender

#endif
