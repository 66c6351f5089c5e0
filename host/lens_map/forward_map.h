// The lens's forward map: for each pixel of the lens image, where its ray,
// bent by the plug-in, meets the plate (the pinhole image of the same
// camera). Warping the plate through it gives the lens image.
#ifndef KELMORA_RENDER_LENS_MAP_FORWARD_MAP_H
#define KELMORA_RENDER_LENS_MAP_FORWARD_MAP_H

#include "camera/camera.h"
#include "lens_map/lens_probe.h"
#include "lens_map/map_file.h"

#include <cstddef>

namespace krender {

// How large a plate, centred on the frame, must be to hold every point the
// traced pixels of a forward map look up, as multiples of the frame's width
// and height: 2 max |s - 0.5| and 2 max |t - 0.5|. Above 1 where the lens
// looks beyond the frame; 0 for a map that holds no point.
struct PlateReach {
    double scale_x = 0.0, scale_y = 0.0;

    double scale() const { return scale_x > scale_y ? scale_x : scale_y; }
};

// The plate in pixels for a width x height frame: at least the frame, and
// larger by an even number of pixels each way, so that its centre stays the
// frame's; holds every point of `reach`.
struct PlateSize {
    int width = 0, height = 0;
};
PlateSize covering_plate(const PlateReach& reach, int width, int height);

// What the summary line tells of a map.
struct MapFigures {
    std::size_t held = 0;    // pixels with A > 0
    std::size_t blank = 0;   // pixels with A = 0
    std::size_t partial = 0; // pixels with 0 < A < 1
    PlateReach reach;        // of a forward map's held pixels
};
MapFigures map_figures(const StMap& map);

// How many sub-pixel rays a side a pixel on the lens's edge is asked with
// for its coverage.
constexpr int coverage_grid = 16;

// The forward map of a width x height frame, from the plug-in's answer for
// each pixel's centre, on `threads` threads (0: one per core); the same bits
// for any count. R and G address a plate of `field` frames centred on the
// frame. A is the share of the pixel whose rays the lens traces: 1 inside,
// and on the lens's edge (where the pixel or a neighbour is not traced at
// its centre) the share of a coverage_grid x coverage_grid grid of its rays,
// so that warps through the map are anti-aliased as a render is. Pixels the
// plug-in blacks out, or whose bent rays meet no plate (see
// LensProbe::plate_point), get A = 0 and, in R and G, their own position:
// the map of no lens, so that a filter reading across the lens's edge meets
// no jump. Expects a valid camera, a size of at least 1 x 1 and a shader.
StMap forward_map(const LensCall& lens, const CameraSettings& camera, int width, int height,
                  int threads = 0, PlateField field = {});

// The threads a map is computed on: `threads`, or one per core for 0.
int map_threads(int threads);

} // namespace krender

#endif
