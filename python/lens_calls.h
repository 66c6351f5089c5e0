// What the Python module asks of the lens, in plain C++ on plain buffers:
// its maps, warps through it, and the plug-in's bent rays. The same
// functions of lens_map/ that kelmora-render calls make every value, so a
// map here is the map its --stmap writes, bit for bit.
#ifndef KELMORA_PYTHON_LENS_CALLS_H
#define KELMORA_PYTHON_LENS_CALLS_H

#include "lens_map/area_sampler.h"
#include "lens_map/map_file.h"
#include "lens_map/plate_geometry.h"
#include "render/renderer.h"
#include "settings/camera_settings.h"

#include <cstddef>
#include <vector>

namespace kpython {

// Throws krender::UsageError naming `what` unless 1 <= side <= the largest
// image side kelmora-render makes.
void check_side(int side, const char* what);

// The forward or inverse map of a width x height frame over `plate`, as
// --stmap and --stmap-inverse make it.
krender::StMap lens_map(const krender::LensCall& lens, const krender::CameraSettings& camera,
                        int width, int height, const krender::PlateGeometry& plate, bool inverse);

// Float pixels, rows top to bottom, channels interleaved; channel 3 of four
// or more is alpha, associated. An ImageView lends them, a FloatImage owns
// them.
struct ImageView {
    int width = 0, height = 0, channels = 0;
    const float* values = nullptr;
};
struct FloatImage {
    int width = 0, height = 0, channels = 0;
    std::vector<float> values;
};

// The image's values with an alpha channel: its own, or one of 1 appended.
// `channels` is set to the count they have.
std::vector<float> with_alpha(const ImageView& image, int& channels);

// A warp as --warp and --unwarp make it: the lens image (width x height)
// of `image` taken as `plate`, the pinhole image of the same camera; or,
// unwarping, `image` taken as that lens image and turned back into the
// plate. Each pixel averages the image over its footprint, times the map's
// coverage; alpha 0 where the map shows nothing.
FloatImage warp_image(const ImageView& image, const krender::LensCall& lens,
                      const krender::CameraSettings& camera, int width, int height,
                      const krender::PlateGeometry& plate, bool unwarp);

// Camera-space directions bent by the plug-in as a render's eye rays are,
// for a frame of the camera's optics and aspect ratio width / height:
// `count` directions of three floats in, the bent ones out (0, 0, 0 where
// the plug-in does not trace) and whether each was traced.
void bend_directions(const krender::LensCall& lens, const krender::CameraSettings& camera,
                     float aspect, const float* directions, std::size_t count, float* bent,
                     bool* traced);

} // namespace kpython

#endif
