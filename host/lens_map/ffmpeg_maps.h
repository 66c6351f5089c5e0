// The forward map as ffmpeg's remap filter takes it: two 16-bit grey PGM
// images of the lens frame's size, holding for each lens pixel the column
// (x map) and the row (y map) of the plate pixel it shows. ffmpeg samples
// that one pixel, and fills a pixel whose position lies outside the plate
// with black, so pixels outside the lens point outside the plate.
#ifndef KELMORA_RENDER_LENS_MAP_FFMPEG_MAPS_H
#define KELMORA_RENDER_LENS_MAP_FFMPEG_MAPS_H

#include "image/output_file.h"
#include "lens_map/map_file.h"

#include <string>

namespace krender {

// A position no plate has: ffmpeg leaves the pixel black.
constexpr int ffmpeg_outside = 65535;

// The target of one of ffmpeg's maps at `path` (a .pgm, written as it is).
OutputTarget ffmpeg_map_target(const std::string& path);

// The PGM file (P5, maxval 65535) of the plate columns (`columns`) or rows
// of `forward` on a plate_width x plate_height plate: the pixel the point
// lies in, for pixels at least half covered; ffmpeg_outside for the rest.
std::string ffmpeg_map_pgm(const StMap& forward, int plate_width, int plate_height, bool columns);

} // namespace krender

#endif
