// Output paths for a range of frames: one run of '#' in the file name stands
// for the frame number, zero-padded to the run's length ("shot.####.exr" is
// "shot.0007.exr" for frame 7). A '#' in a folder name is an ordinary
// character.
#ifndef KELMORA_RENDER_SHOT_FRAME_PATH_H
#define KELMORA_RENDER_SHOT_FRAME_PATH_H

#include "shot/frame_range.h"

#include <string>

namespace krender {

// Whether the path's file name holds a '#'.
bool has_frame_pattern(const std::string& path);

// The path with the file name's run of '#' replaced by the frame number,
// zero-padded to the run's length, or in full when it is wider; a path
// without a pattern is returned as it is.
std::string path_for_frame(const std::string& path, int frame);

// Why `path` cannot take the frames of `range` (empty when it can): its
// file name must hold exactly one run of '#', wide enough for every frame of
// the range, so that every frame gets a file of its own and the files sort
// in frame order.
std::string frame_path_problem(const std::string& path, const FrameRange& range);

} // namespace krender

#endif
