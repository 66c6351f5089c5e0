// A plan's image, rendered in memory: every panel rendered into its place
// on the canvas, under its label.
#ifndef KELMORA_RENDER_RENDER_RENDER_IMAGE_H
#define KELMORA_RENDER_RENDER_RENDER_IMAGE_H

#include "camera/camera.h"
#include "host_api.h"
#include "image/image.h"
#include "plan/plan.h"
#include "render/progress.h"
#include "render/renderer.h"
#include "render/shading.h"

#include <atomic>

namespace krender {

// What the panels are rendered with: the placed camera, the loaded scene's
// shading, and the plug-in's shader (null when no panel goes through the lens).
struct RenderInputs {
    const Camera* camera = nullptr;
    const RayShading* shading = nullptr;
    kelmora_shader_fn shader = nullptr;
};

struct RenderedImage {
    Image image;       // the plan's canvas
    RenderStats stats; // over every panel; seconds since the progress started
};

// `progress` counts the plan's rendered_pixels(). Once *stop turns true the
// render takes no new tile, and the image comes back incomplete.
RenderedImage render_image(const RenderPlan& plan, const RenderInputs& inputs, Progress& progress,
                           const std::atomic<bool>* stop = nullptr);

} // namespace krender

#endif
