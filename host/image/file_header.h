// The headers of the image files this renderer writes, rendered or merged:
// the one place that decides what they hold, and reads back where a file's
// pixels go in their frame.
#ifndef KELMORA_RENDER_IMAGE_FILE_HEADER_H
#define KELMORA_RENDER_IMAGE_FILE_HEADER_H

#include "image/file_layout.h"
#include "image/image.h"
#include "image/image_module.h"
#include "image/output_file.h"
#include "image/settings.h"

#include <vector>

namespace krender {

// A file records where its pixels go in the frame, so that region images can
// be assembled: an EXR as its data window inside the display window, a PNG
// (which has no such windows) as text chunks kelmora:region "X0,Y0,X1,Y1" and
// kelmora:frame "WIDTHxHEIGHT". Integer files hold sRGB with unassociated
// alpha, as stored; float files linear light with associated alpha. The
// file's date is the target's (none when it has none); an EXR then says its
// capDate is UTC. The settings go in as record_settings() writes them.
FileLayout file_header(const Placement& placement, const OutputTarget& target, PixelType stored,
                       const ImageSettings& settings);

// The header of float pixels of any channels (a warped image, a lens map)
// written as `stored`, and which of their channels it holds, in order: all
// of them, but a JPEG's colour only (three, or the first as grey). Colour
// images record their colour space; a PNG and an EXR the settings.
struct FloatFileLayout {
    FileLayout layout;
    std::vector<int> channels;
};
FloatFileLayout float_file_header(const FloatPixels& pixels, const OutputTarget& target,
                                  PixelType stored, const ImageSettings& settings);

// Where a file's pixels go in its frame; false when it does not say.
bool read_placement(const ImageFileInfo& info, ImageFormat format, Placement& placement);

} // namespace krender

#endif
