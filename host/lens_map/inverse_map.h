// The inverse (undistort) map: for each pixel of the plate, where that point
// appears in the lens image. Worked out from the forward map alone, that is
// from the plug-in's answers: each cell of four neighbouring pixel centres of
// the forward map, as two triangles, is drawn into plate space, and the lens
// position of each plate pixel centre a triangle covers is interpolated
// across it.
#ifndef KELMORA_RENDER_LENS_MAP_INVERSE_MAP_H
#define KELMORA_RENDER_LENS_MAP_INVERSE_MAP_H

#include "lens_map/forward_map.h"
#include "lens_map/map_file.h"
#include "lens_map/plate_geometry.h"

#include <cstddef>

namespace krender {

// A triangle that covers more than this many plate pixels across is left
// out: the lens stretches the plate so much there that no straight-line
// interpolation stands for it (rays grazing the image plane), and drawing it
// would cost as much as the whole plate.
constexpr double widest_inverse_cell = 256.0;

// The inverse of `forward` (a map of a lens frame) over a plate of
// plate_width x plate_height. A = 0 where no cell of held pixels covers the
// plate pixel's centre; R and G then hold the pixel's own position, as in
// the forward map. Where the lens shows a plate point more than once, the
// inverse names the place nearest the lens frame's centre.
StMap inverse_map(const StMap& forward, int plate_width, int plate_height);

// Polishes each held position of `inverse` (of the plate of the lens frame
// lens_width x lens_height through `camera` and `lens`) with a few Newton
// steps on the forward map asked of the plug-in, keeping a polished position
// only where it lands nearer the plate pixel's centre; the interpolation
// alone is off by up to a few tenths of a pixel where the lens curves
// strongly across a pixel. On `threads` threads (0: one per core), the same
// bits for any count.
void polish_inverse(StMap& inverse, const LensCall& lens, const CameraSettings& camera,
                    int lens_width, int lens_height, int threads = 0, PlateField field = {});

// How far forward(inverse(p)) lands from each held plate pixel's centre p,
// in plate pixels, the forward map asked of the plug-in at the very point the
// inverse names (not read from a map).
struct RoundTrip {
    std::size_t measured = 0; // held pixels of the inverse whose point the lens traces
    std::size_t lost = 0;     // held pixels whose point the plug-in does not trace
    double max_error = 0.0;
    double mean_error = 0.0;
};

// The round trip of `inverse`, a map of the plate of the lens frame
// lens_width x lens_height through `camera` and `lens`.
RoundTrip measure_round_trip(const StMap& inverse, const LensCall& lens,
                             const CameraSettings& camera, int lens_width, int lens_height,
                             int threads = 0, PlateField field = {});

// How many points a side a plate pixel on the edge of what the lens sees is
// asked with for its coverage.
constexpr int inverse_coverage_grid = 4;

// Sets the inverse's A to the share of each plate pixel the lens sees, on
// the edge of what it sees (where the pixel or a neighbour is not held): a
// grid of points in the pixel, each sought in the lens frame by Newton steps
// from the nearest held position, counts where it lands on a traced lens
// point inside the frame. A pixel held only in part takes the mean lens
// position of its points seen.
void cover_inverse_edge(StMap& inverse, const LensCall& lens, const CameraSettings& camera,
                        int lens_width, int lens_height, int threads = 0, PlateField field = {});

// The inverse map of a width x height frame, over `plate` (a plate of the
// frame's size and field by default), polished, its edge covered, with its
// figures and its round trip.
struct PolishedInverse {
    StMap map;
    MapFigures figures; // its reach is that of the lens positions
    RoundTrip round_trip;
};
PolishedInverse polished_inverse_map(const LensCall& lens, const CameraSettings& camera, int width,
                                     int height, int threads = 0,
                                     const PlateGeometry* plate = nullptr);

} // namespace krender

#endif
