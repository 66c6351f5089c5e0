/*
 * Renders a frame's panels one after another onto one canvas. Each panel gets a PanelRender that
 * shares the one camera, the scene's shading and the stop flag. It is drawn at its place on the
 * canvas, and progress counts the pixels of the panels before it.
 */
#include "render/render_image.h"

#include <algorithm>
#include <cstddef>

namespace krender {

namespace {

PanelRender panel_render(const FrameRender& frame, const Camera& camera, const RenderInputs& inputs,
                         const Panel& panel, const std::atomic<bool>* stop) {
    PanelRender render;
    render.camera = &camera;
    render.shading = inputs.shading;
    // Only a panel through the lens gets the plug-in's shader. call_lens traces the pinhole ray
    // itself when lens.shader is null.
    if (panel.through_lens) {
        render.lens = {inputs.shader, panel.lens};
    }
    render.frame_part = frame.region;
    render.samples_per_pixel = frame.samples_per_pixel;
    render.threads = frame.threads;
    render.ray_group = frame.ray_group;
    render.stop = stop;
    return render;
}

RenderTarget panel_target(Image& canvas, const Region& frame_part, const Region& place) {
    // The offset maps frame pixels to canvas pixels. Example: region x0 100 and place x0 10 give
    // an offset of -90, so frame column 100 lands on canvas column 10.
    return {&canvas, place.x0 - frame_part.x0, place.y0 - frame_part.y0};
}

} // namespace

bool FrameRender::needs_plugin() const {
    return std::any_of(panels.begin(), panels.end(),
                       [](const Panel& panel) { return panel.through_lens; });
}

RenderedImage render_image(const FrameRender& frame, const RenderInputs& inputs, Progress& progress,
                           const std::atomic<bool>* stop) {
    const Camera camera(frame.camera, frame.width, frame.height);
    RenderedImage rendered{blank_canvas(frame.canvas), {}};
    rendered.stats.complete = true;
    // After a stopped, incomplete panel, the later panels are not rendered.
    for (std::size_t i = 0; i < frame.panels.size() && rendered.stats.complete; ++i) {
        const PanelRender panel_render_of =
            panel_render(frame, camera, inputs, frame.panels[i], stop);
        const Region& place = frame.canvas.panels[i].pixels;
        // Example: three panels of 10000 pixels each put panel 2's start at 20000 of 30000.
        progress.start_part(frame.region.pixel_count() * i);
        const RenderStats panel =
            render(panel_render_of, panel_target(rendered.image, frame.region, place), progress);
        rendered.stats.tally += panel.tally;
        // Overwritten, not added: the progress clock runs from its start, so the last panel's
        // value covers all panels.
        rendered.stats.seconds = panel.seconds;
        rendered.stats.complete = panel.complete;
    }
    return rendered;
}

} // namespace krender
