// The headers of the image files this renderer writes, rendered or merged:
// the one place that sets their attributes, and reads back where a file's
// pixels go in their frame.
#ifndef KELMORA_RENDER_IMAGE_FILE_HEADER_H
#define KELMORA_RENDER_IMAGE_FILE_HEADER_H

#include "image/image.h"
#include "image/output_file.h"
#include "image/settings.h"

#include <OpenImageIO/imageio.h>

namespace krender {

// A file records where its pixels go in the frame, so that region images can
// be assembled: an EXR as its data window inside the display window, a PNG
// (which has no such windows) as text chunks kelmora:region "X0,Y0,X1,Y1" and
// kelmora:frame "WIDTHxHEIGHT". PNGs are read and written with unassociated
// alpha, as stored, so that a file read and written again keeps its bytes.
// The file's date is the target's (none when it has none): OpenImageIO stamps
// an EXR with the time of writing unless the header gives one. The settings
// go in as record_settings() writes them.
OIIO::ImageSpec file_header(const Placement& placement, const OutputTarget& target,
                            OIIO::TypeDesc stored, const ImageSettings& settings);

// Where a file's pixels go in its frame; false when it does not say.
bool read_placement(const OIIO::ImageSpec& header, ImageFormat format, Placement& placement);

} // namespace krender

#endif
