#include "lens_map/forward_map.h"

#include "common/errors.h"
#include "common/region.h"
#include "common/work_sharing.h"
#include "image/image.h"

#include <tbb/info.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

// The centre of each pixel of rows [first_row, end_row): its point with
// A = 1, or its own position with A = 0.
void map_centres(LensProbe& probe, StMap& map, int first_row, int end_row) {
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

// Whether a pixel's centre and those of its eight neighbours (inside the
// frame) are all traced or all not: then the lens's edge does not cross it.
bool away_from_edge(const std::vector<unsigned char>& centres, int width, int height, int x,
                    int y) {
    const unsigned char own = centres[pixel_index(x, y, width)];
    for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny) {
        for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
            if (centres[pixel_index(nx, ny, width)] != own) {
                return false;
            }
        }
    }
    return true;
}

// The share of pixel (x, y) the lens traces, from a grid of sub-pixel rays;
// a pixel whose centre is not traced but part of it is takes the mean point
// of its traced rays, which lies on the lens's side of the edge.
void cover_pixel(LensProbe& probe, StMap& map, int x, int y) {
    constexpr int side = coverage_grid;
    int traced = 0;
    StPoint sum;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const float sample_x = static_cast<float>(x) + (static_cast<float>(i) + 0.5f) / side;
            const float sample_y = static_cast<float>(y) + (static_cast<float>(j) + 0.5f) / side;
            StPoint on_plate;
            if (probe.plate_point(sample_x, sample_y, on_plate) && finite_as_float(on_plate)) {
                ++traced;
                sum.s += on_plate.s;
                sum.t += on_plate.t;
            }
        }
    }
    float* pixel = map.at(x, y);
    const bool centre_traced = pixel[3] == 1.0f;
    const float one_ray = 1.0f / static_cast<float>(side * side);
    const float coverage = static_cast<float>(traced) * one_ray;
    if (centre_traced) {
        // A traced centre keeps its pixel held, though no grid ray be traced.
        pixel[3] = std::max(coverage, one_ray);
    } else if (traced > 0) {
        store_point(pixel, {sum.s / traced, sum.t / traced}, coverage);
    }
}

void cover_edge_rows(LensProbe& probe, StMap& map, const std::vector<unsigned char>& centres,
                     int first_row, int end_row) {
    for (int y = first_row; y < end_row; ++y) {
        for (int x = 0; x < map.width; ++x) {
            if (!away_from_edge(centres, map.width, map.height, x, y)) {
                cover_pixel(probe, map, x, y);
            }
        }
    }
}

std::vector<unsigned char> traced_centres(const StMap& map) {
    std::vector<unsigned char> centres(static_cast<std::size_t>(map.width) *
                                       static_cast<std::size_t>(map.height));
    for (std::size_t pixel = 0; pixel < centres.size(); ++pixel) {
        centres[pixel] = map.rgba[pixel * 4 + 3] == 1.0f ? 1 : 0;
    }
    return centres;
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
            if (map.at(x, y)[3] < 1.0f) {
                ++figures.partial;
            }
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
                  int threads, PlateField field) {
    const Camera lens_camera(camera, width, height);
    StMap map(width, height);
    const int thread_count = map_threads(threads);
    share_out(height, thread_count, [&](int first_row, int end_row) {
        LensProbe probe(lens, lens_camera, field);
        map_centres(probe, map, first_row, end_row);
    });
    const std::vector<unsigned char> centres = traced_centres(map);
    share_out(height, thread_count, [&](int first_row, int end_row) {
        LensProbe probe(lens, lens_camera, field);
        cover_edge_rows(probe, map, centres, first_row, end_row);
    });
    return map;
}

} // namespace krender
