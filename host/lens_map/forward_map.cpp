#include "lens_map/forward_map.h"

#include "common/errors.h"
#include "common/work_sharing.h"
#include "image/image.h"

#include <tbb/info.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace krender {

namespace {

// The smallest size of at least `scale` frames whose difference from the
// frame is even, so that both share their centre.
int covering_side(double scale, int side) {
    const double needed = std::ceil(scale * side - 1e-9);
    if (!(needed > side)) {
        return side;
    }
    const int larger = static_cast<int>(std::min(needed, 1e9));
    return larger + (larger - side) % 2;
}

void store_point(float* pixel, StPoint st, float alpha) {
    pixel[0] = static_cast<float>(st.s);
    pixel[1] = static_cast<float>(st.t);
    pixel[2] = 0.0f;
    pixel[3] = alpha;
}

bool finite_as_float(StPoint st) {
    return std::isfinite(static_cast<float>(st.s)) && std::isfinite(static_cast<float>(st.t));
}

void map_rows(const LensCall& lens, const Camera& camera, StMap& map, int first_row, int end_row) {
    LensProbe probe(lens, camera);
    for (int y = first_row; y < end_row; ++y) {
        for (int x = 0; x < map.width; ++x) {
            const float centre_x = static_cast<float>(x) + 0.5f;
            const float centre_y = static_cast<float>(y) + 0.5f;
            StPoint on_plate;
            if (probe.plate_point(centre_x, centre_y, on_plate) && finite_as_float(on_plate)) {
                store_point(map.at(x, y), on_plate, 1.0f);
            } else {
                store_point(map.at(x, y),
                            st_of_raster(static_cast<double>(centre_x),
                                         static_cast<double>(centre_y), map.width, map.height),
                            0.0f);
            }
        }
    }
}

} // namespace

int map_threads(int threads) {
    return threads > 0 ? threads : tbb::info::default_concurrency();
}

PlateSize covering_plate(const PlateReach& reach, int width, int height) {
    return {covering_side(reach.scale_x, width), covering_side(reach.scale_y, height)};
}

MapFigures map_figures(const StMap& map) {
    MapFigures figures;
    for (int y = 0; y < map.height; ++y) {
        for (int x = 0; x < map.width; ++x) {
            if (!map.holds(x, y)) {
                ++figures.blank;
                continue;
            }
            ++figures.held;
            const float* pixel = map.at(x, y);
            const double reach_s = 2.0 * std::fabs(static_cast<double>(pixel[0]) - 0.5);
            const double reach_t = 2.0 * std::fabs(static_cast<double>(pixel[1]) - 0.5);
            figures.reach.scale_x = std::max(figures.reach.scale_x, reach_s);
            figures.reach.scale_y = std::max(figures.reach.scale_y, reach_t);
        }
    }
    return figures;
}

StMap forward_map(const LensCall& lens, const CameraSettings& camera, int width, int height,
                  int threads) {
    const Camera lens_camera(camera, width, height);
    StMap map(width, height);
    share_out(height, map_threads(threads), [&](int first_row, int end_row) {
        map_rows(lens, lens_camera, map, first_row, end_row);
    });
    return map;
}

} // namespace krender
