// What the lens_map tests share: the built plug-in's shader, lens settings
// by name, and the PSNR of two images where a map holds its points.
#ifndef KELMORA_TESTS_LENS_MAP_FIXTURE_H
#define KELMORA_TESTS_LENS_MAP_FIXTURE_H

#include "lens_map/forward_map.h"
#include "render_files.h"

#include <ostream>
#include <string>
#include <vector>

// The built kelmora plug-in's shader, loaded once.
kelmora_shader_fn kelmora_shader();

// A lens and frame, and the kelmora-render flags that render them.
struct LensCase {
    const char* name;
    kelmora_params params;
    krender::ImageFit fit;
    int width, height;

    krender::LensCall lens() const { return {kelmora_shader(), params}; }
    krender::CameraSettings camera() const;
    std::vector<std::string> render_flags() const; // lens and camera, not the size
};

// The case's name in test listings, instead of its bytes.
inline void PrintTo(const LensCase& c, std::ostream* os) {
    *os << c.name;
}

// PSNR of the colour (first three channels) of a warped image against the
// lens render of the same size, over the pixels where `map` holds a point
// and the render is opaque (pixels on the lens's edge, which the render's
// samples cover only in part, are left out); peak 1.
double psnr_where_held(const Pixels& warped, const Pixels& render, const krender::StMap& map);

#endif
