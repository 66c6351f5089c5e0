// A frame's image, rendered in memory: every panel rendered into its place
// on the canvas, under its label.
#ifndef KELMORA_RENDER_RENDER_RENDER_IMAGE_H
#define KELMORA_RENDER_RENDER_RENDER_IMAGE_H

#include "camera/camera.h"
#include "host_api.h"
#include "image/canvas.h"
#include "image/image.h"
#include "render/progress.h"
#include "render/renderer.h"
#include "render/shading.h"
#include "settings/camera_settings.h"

#include <atomic>
#include <cstddef>
#include <vector>

namespace krender {

// One render of the frame: the whole output, or one panel of a sheet.
struct Panel {
    bool through_lens = true; // false: the plain pinhole, without the plug-in
    kelmora_params lens{};
};

// What is rendered for one image, fully decided: the camera as placed, the
// frame, the part of it each panel renders, the panels and where each goes
// on the canvas (canvas.panels[i] is where panels[i] goes).
struct FrameRender {
    CameraSettings camera;
    int width = 0, height = 0; // the frame
    Region region;             // the part of the frame each panel renders
    int samples_per_pixel = 1;
    int threads = 1;
    int ray_group = 1;
    std::vector<Panel> panels;
    CanvasLayout canvas;

    bool needs_plugin() const;
    bool whole_frame() const { return region.width() == width && region.height() == height; }
    std::size_t rendered_pixels() const { return region.pixel_count() * panels.size(); }
};

// What the panels are rendered with: the loaded scene's shading, and the
// plug-in's shader (null when no panel goes through the lens).
struct RenderInputs {
    const RayShading* shading = nullptr;
    kelmora_shader_fn shader = nullptr;
};

struct RenderedImage {
    Image image;       // the frame's canvas
    RenderStats stats; // over every panel; seconds since the progress started
};

// `progress` counts the frame's rendered_pixels(). Once *stop turns true the
// render takes no new tile, and the image comes back incomplete. Expects a
// camera that passed check_camera().
RenderedImage render_image(const FrameRender& frame, const RenderInputs& inputs, Progress& progress,
                           const std::atomic<bool>* stop = nullptr);

} // namespace krender

#endif
