// Renders a part of the frame: tiles shared out across threads, each pixel
// supersampled and reduced in a fixed order, so the pixels are the same bits
// whatever the thread count or the part of the frame they are rendered in.
#ifndef KELMORA_RENDER_RENDER_RENDERER_H
#define KELMORA_RENDER_RENDER_RENDERER_H

#include "camera/camera.h"
#include "host_api.h"
#include "image/image.h"
#include "render/progress.h"
#include "render/ray_tally.h"
#include "render/shading.h"

#include <atomic>

namespace krender {

// Each eye ray goes through the shader when there is one, and straight to
// the host's trace (a plain pinhole) when there is not.
struct LensCall {
    kelmora_shader_fn shader = nullptr;
    kelmora_params params{};
};

struct PanelRender {
    const Camera* camera = nullptr;
    const RayShading* shading = nullptr;
    LensCall lens;
    Region frame_part; // the pixels of the frame to render
    int samples_per_pixel = 1;
    int threads = 1;
    // Eye samples whose rays are traced together; 1 traces each on the spot.
    int ray_group = 1;
    // Read before each tile: once it is true, the render takes no new tile.
    const std::atomic<bool>* stop = nullptr;
};

// Where a render's pixels go: pixel (x, y) of the frame lands on pixel
// (x + offset_x, y + offset_y) of the image, which must hold the whole part.
struct RenderTarget {
    Image* image = nullptr;
    int offset_x = 0, offset_y = 0;
};

struct RenderStats {
    RayTally tally;
    double seconds = 0.0;  // since the progress started
    bool complete = false; // false when stopped before its last tile
};

RenderStats render(const PanelRender& job, const RenderTarget& target, Progress& progress);

} // namespace krender

#endif
