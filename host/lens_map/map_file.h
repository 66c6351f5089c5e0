// STMaps in memory and in files: 32-bit float RGBA, R = s, G = t, B = 0,
// A the share of the pixel the map covers (0 where it holds no point), in
// Nuke's convention (see StPoint).
#ifndef KELMORA_RENDER_LENS_MAP_MAP_FILE_H
#define KELMORA_RENDER_LENS_MAP_MAP_FILE_H

#include "image/image.h"
#include "image/output_file.h"
#include "lens_map/lens_probe.h"

#include <cstddef>
#include <string>
#include <vector>

namespace krender {

struct StMap {
    int width = 0, height = 0;
    std::vector<float> rgba; // rows top to bottom, four floats a pixel

    StMap() = default;
    StMap(int map_width, int map_height)
        : width(map_width), height(map_height),
          rgba(static_cast<std::size_t>(map_width) * static_cast<std::size_t>(map_height) * 4,
               0.0f) {}

    float* at(int x, int y) { return &rgba[index(x, y)]; }
    const float* at(int x, int y) const { return &rgba[index(x, y)]; }
    // Whether the pixel holds a point: some of it is covered (A > 0).
    bool holds(int x, int y) const { return at(x, y)[3] > 0.0f; }

  private:
    std::size_t index(int x, int y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)) *
               4;
    }
};

// The point a map's pixel holds (its R and G).
inline StPoint pixel_point(const float* pixel) {
    return {static_cast<double>(pixel[0]), static_cast<double>(pixel[1])};
}

// Which way a map goes, recorded in its file as kelmora:stmap.
enum class MapDirection {
    forward, // lens image pixel -> where it is on the plate
    inverse, // plate pixel -> where it is in the lens image
};

// The name the file records for the direction: "forward" or "inverse".
const char* map_direction_name(MapDirection direction);

// The file of a map at `path`: a 32-bit float .exr. Throws
// std::runtime_error naming a path of another format.
OutputTarget resolve_map_target(const std::string& path);

// Checks that `path` can take a map (an .exr in a writable folder) before
// anything is computed. Throws std::runtime_error naming the problem.
void check_map_path(const std::string& path);

// The map as the image writer takes it: data, not colour, R = s, G = t,
// B = 0, A. Takes the map's values.
FloatPixels map_pixels(StMap&& map);

} // namespace krender

#endif
