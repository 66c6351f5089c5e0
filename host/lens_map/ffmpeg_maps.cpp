/*
 * Turns a forward map into one of the two 16-bit PGM maps ffmpeg's remap filter reads. For each
 * lens pixel, plate_index converts its st point to plate raster coordinates and keeps the whole
 * pixel index along one axis, and ffmpeg_map_pgm writes those indices row by row after a P5
 * header.
 */
#include "lens_map/ffmpeg_maps.h"

#include <cmath>

namespace krender {

namespace {

// The plate pixel a map pixel points at along one side, or ffmpeg_outside.
int plate_index(const float* pixel, int plate_width, int plate_height, bool columns) {
    // Pixels less than half covered go outside, and so does a NaN alpha, which fails every
    // comparison.
    if (!(pixel[3] >= 0.5f)) {
        return ffmpeg_outside;
    }
    double raster_x = 0.0, raster_y = 0.0;
    raster_of_st(pixel_point(pixel), plate_width, plate_height, raster_x, raster_y);
    // Floor, not rounding: raster x 12.7 lies in column 12, while -0.3 floors to -1 and is refused
    // below.
    const double along = std::floor(columns ? raster_x : raster_y);
    const int side = columns ? plate_width : plate_height;
    if (!(along >= 0.0 && along < side)) {
        return ffmpeg_outside;
    }
    return static_cast<int>(along);
}

} // namespace

OutputTarget ffmpeg_map_target(const std::string& path) {
    OutputTarget target;
    target.path = path;
    return target;
}

std::string ffmpeg_map_pgm(const StMap& forward, int plate_width, int plate_height, bool columns) {
    std::string bytes =
        "P5\n" + std::to_string(forward.width) + " " + std::to_string(forward.height) + "\n65535\n";
    bytes.reserve(bytes.size() + static_cast<std::size_t>(forward.width) *
                                     static_cast<std::size_t>(forward.height) * 2);
    for (int y = 0; y < forward.height; ++y) {
        for (int x = 0; x < forward.width; ++x) {
            const int index = plate_index(forward.at(x, y), plate_width, plate_height, columns);
            // PGM's 16-bit samples are big-endian.
            bytes.push_back(static_cast<char>((index >> 8) & 0xff));
            bytes.push_back(static_cast<char>(index & 0xff));
        }
    }
    return bytes;
}

} // namespace krender
