// --skip-existing: which frames of a range still need rendering. A frame is
// done when its file exists and OpenImageIO reads every pixel of it. Images
// are written to a temporary file and renamed into place, so a task killed
// while writing leaves no file under the frame's name; a file cut short all
// the same (a node that lost power before its storage had the bytes, a copy
// that stopped part-way) does not decode, and its frame is rendered again.
#ifndef KELMORA_RENDER_DRIVER_SKIP_EXISTING_H
#define KELMORA_RENDER_DRIVER_SKIP_EXISTING_H

#include "shot/frame_range.h"

#include <string>
#include <vector>

namespace krender {

// Whether `path` is a regular file that OpenImageIO opens and reads to its
// last pixel.
bool is_complete_image(const std::string& path);

// The range's frames, by index into it, split into those to render and those
// whose file (path_for_frame(out, frame)) is complete and so skipped; without
// skip_existing every frame is rendered.
struct FrameWork {
    std::vector<int> render;
    std::vector<int> skip;
};
FrameWork frames_to_render(const FrameRange& range, const std::string& out, bool skip_existing);

} // namespace krender

#endif
