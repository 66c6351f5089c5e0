/*
 * Warps a plate image into lens space through an ST map. Each lens pixel averages its whole
 * footprint on the plate instead of taking a single point sample. For each pixel the map holds, it
 * estimates how far the plate point moves per lens pixel along x and along y. It then spreads a
 * grid of bilinear samples over that parallelogram and scales the sum by the map's coverage. Rows
 * are shared among threads, and each thread writes only its own pixels.
 */
#include "lens_map/area_sampler.h"

#include "common/work_sharing.h"
#include "lens_map/forward_map.h"

#include <algorithm>
#include <cmath>

namespace krender {

namespace {

struct PlatePoint {
    double x = 0.0, y = 0.0; // raster coordinates of the plate
};

PlatePoint plate_point_of(const StMap& map, const PlateImage& plate, int x, int y) {
    // The map's point is turned into plate raster units, so every step below is measured in plate
    // pixels.
    const float* pixel = map.at(x, y);
    PlatePoint point;
    raster_of_st(pixel_point(pixel), plate.width, plate.height, point.x, point.y);
    return point;
}

// How the plate point moves for one lens pixel along x (or y): the central
// difference of the held neighbours, one-sided where only one is held.
PlatePoint step_along(const StMap& map, const PlateImage& plate, int x, int y, int dx, int dy) {
    const int before_x = x - dx, before_y = y - dy, after_x = x + dx, after_y = y + dy;
    // A neighbour outside the map, or one the map does not hold, counts as missing.
    const bool before = before_x >= 0 && before_y >= 0 && map.holds(before_x, before_y);
    const bool after = after_x < map.width && after_y < map.height && map.holds(after_x, after_y);
    // An isolated pixel gets a zero step, which steps_for turns into a single sample.
    if (!before && !after) {
        return {};
    }
    const PlatePoint low =
        before ? plate_point_of(map, plate, before_x, before_y) : plate_point_of(map, plate, x, y);
    const PlatePoint high =
        after ? plate_point_of(map, plate, after_x, after_y) : plate_point_of(map, plate, x, y);
    // For example, with neighbours at plate x 10 and 14, the step is (14 - 10) / 2 = 2. With only
    // the right neighbour, at 13, and the pixel itself at 11, the step is (13 - 11) / 1 = 2.
    const double span = before && after ? 2.0 : 1.0;
    return {(high.x - low.x) / span, (high.y - low.y) / span};
}

int steps_for(PlatePoint step) {
    // The step's length is rounded up and clamped to at least 1 and at most most_footprint_steps.
    // For example, a step of (3, 4) has length 5, giving 5 samples along that axis.
    const double plate_pixels = std::ceil(std::hypot(step.x, step.y));
    return static_cast<int>(
        std::clamp(plate_pixels, 1.0, static_cast<double>(most_footprint_steps)));
}

// Adds the plate's bilinear value at `point` to `sum`; texels outside the
// plate add nothing (black, alpha 0).
void add_bilinear(const PlateImage& plate, PlatePoint point, float* sum) {
    // Texel centres sit at half-integers. Shifting by 0.5 makes floor pick the upper-left texel of
    // the four around the point.
    const double left = point.x - 0.5;
    const double top = point.y - 0.5;
    // Returns early only when none of the four corners can lie on the plate. For example, left =
    // -0.3 still reaches texel 0, with x weight 0.7.
    if (!(left > -1.0 && top > -1.0 && left < plate.width && top < plate.height)) {
        return;
    }
    const int x0 = static_cast<int>(std::floor(left));
    const int y0 = static_cast<int>(std::floor(top));
    // fx and fy lie in [0, 1), and the four weights sum to 1 before any corner is dropped.
    const auto fx = static_cast<float>(left - x0);
    const auto fy = static_cast<float>(top - y0);
    const float weights[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy,
                              fx * fy};
    const int xs[4] = {x0, x0 + 1, x0, x0 + 1};
    const int ys[4] = {y0, y0, y0 + 1, y0 + 1};
    for (int corner = 0; corner < 4; ++corner) {
        // Dropped corners take their weight with them. So within half a texel of the edge the sum
        // falls below full weight, and the pixel fades out.
        if (xs[corner] < 0 || ys[corner] < 0 || xs[corner] >= plate.width ||
            ys[corner] >= plate.height) {
            continue;
        }
        const float* texel = plate.pixels + (static_cast<std::size_t>(ys[corner]) *
                                                 static_cast<std::size_t>(plate.width) +
                                             static_cast<std::size_t>(xs[corner])) *
                                                static_cast<std::size_t>(plate.channels);
        for (int channel = 0; channel < plate.channels; ++channel) {
            sum[channel] += weights[corner] * texel[channel];
        }
    }
}

void warp_pixel(const PlateImage& plate, const StMap& map, int x, int y, float* out) {
    const PlatePoint centre = plate_point_of(map, plate, x, y);
    const PlatePoint along_x = step_along(map, plate, x, y, 1, 0);
    const PlatePoint along_y = step_along(map, plate, x, y, 0, 1);
    const int steps_x = steps_for(along_x);
    const int steps_y = steps_for(along_y);
    for (int j = 0; j < steps_y; ++j) {
        // Offsets sit at the centres of equal cells spanning the footprint. For example, steps_y =
        // 2 gives v = -0.25 and 0.25, while steps_y = 1 gives 0, the centre alone.
        const double v = (j + 0.5) / steps_y - 0.5;
        for (int i = 0; i < steps_x; ++i) {
            const double u = (i + 0.5) / steps_x - 0.5;
            const PlatePoint point{centre.x + u * along_x.x + v * along_y.x,
                                   centre.y + u * along_x.y + v * along_y.y};
            // Accumulates into `out`, which must start at zero. warp_by_area's buffer does.
            add_bilinear(plate, point, out);
        }
    }
    // The map's coverage of the pixel weighs it, as a render's samples that
    // miss the lens would: an edge pixel comes out partly transparent.
    const float coverage = map.at(x, y)[3];
    // Averages over the sample count, then weighs by coverage. For example, 3 × 2 samples with
    // coverage 0.5 scale the sum by 0.5 / 6. Every channel is scaled, alpha included.
    const float share = coverage / static_cast<float>(steps_x * steps_y);
    for (int channel = 0; channel < plate.channels; ++channel) {
        out[channel] *= share;
    }
}

} // namespace

// The result is map-sized and row-major, with plate.channels floats per pixel. Pixels the map does
// not hold stay zero.
std::vector<float> warp_by_area(const PlateImage& plate, const StMap& map, int threads) {
    const auto channels = static_cast<std::size_t>(plate.channels);
    std::vector<float> lens(static_cast<std::size_t>(map.width) *
                                static_cast<std::size_t>(map.height) * channels,
                            0.0f);
    // Each worker gets the rows from first_row up to, but not including, end_row. Since it writes
    // only those rows, no locking is needed.
    share_out(map.height, map_threads(threads), [&](int first_row, int end_row) {
        for (int y = first_row; y < end_row; ++y) {
            for (int x = 0; x < map.width; ++x) {
                // Pixels the map does not hold are skipped, and so stay transparent black.
                if (map.holds(x, y)) {
                    const std::size_t index =
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(map.width) +
                        static_cast<std::size_t>(x);
                    warp_pixel(plate, map, x, y, &lens[index * channels]);
                }
            }
        }
    });
    return lens;
}

} // namespace krender
