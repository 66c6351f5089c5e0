// Warping a plate through a forward map by averaging the plate over each
// lens pixel's footprint. Where the lens squeezes the plate (towards the
// edge of its ellipse a lens pixel covers several plate pixels) one lookup
// per pixel would alias, as OpenImageIO's st_warp does, whose filter keeps
// its width whatever the map's stretch; here each pixel takes as many
// bilinear lookups as its footprint spans plate pixels, spread over the
// footprint, much as a render's samples spread over a pixel.
#ifndef KELMORA_RENDER_LENS_MAP_AREA_SAMPLER_H
#define KELMORA_RENDER_LENS_MAP_AREA_SAMPLER_H

#include "lens_map/map_file.h"

#include <vector>

namespace krender {

// Float pixels, rows top to bottom, channels interleaved, alpha (if any)
// associated. Outside its frame a plate is black with alpha 0.
struct PlateImage {
    int width = 0, height = 0, channels = 0;
    const float* pixels = nullptr;
};

// The most lookups a lens pixel takes along each side of its footprint.
constexpr int most_footprint_steps = 16;

// The lens image of `map`'s size: each held pixel the plate averaged over
// its footprint and multiplied by the map's A (its coverage), the others 0
// in every channel. On `threads` threads (0:
// one per core), the same bits for any count.
std::vector<float> warp_by_area(const PlateImage& plate, const StMap& map, int threads = 0);

} // namespace krender

#endif
