#include "render/render_image.h"

#include <cstddef>

namespace krender {

namespace {

RenderJob panel_job(const RenderPlan& plan, const RenderInputs& inputs, const PanelPlan& panel,
                    const std::atomic<bool>* stop) {
    RenderJob job;
    job.camera = inputs.camera;
    job.shading = inputs.shading;
    if (panel.through_lens) {
        job.lens = {inputs.shader, panel.lens};
    }
    job.frame_part = plan.region;
    job.samples_per_pixel = plan.samples_per_pixel;
    job.threads = plan.threads;
    job.ray_group = plan.ray_group;
    job.stop = stop;
    return job;
}

RenderTarget panel_target(Image& canvas, const Region& frame_part, const Region& place) {
    return {&canvas, place.x0 - frame_part.x0, place.y0 - frame_part.y0};
}

} // namespace

RenderedImage render_image(const RenderPlan& plan, const RenderInputs& inputs, Progress& progress,
                           const std::atomic<bool>* stop) {
    RenderedImage rendered{blank_canvas(plan.canvas), {}};
    rendered.stats.complete = true;
    for (std::size_t i = 0; i < plan.panels.size() && rendered.stats.complete; ++i) {
        const RenderJob job = panel_job(plan, inputs, plan.panels[i], stop);
        const Region& place = plan.canvas.panels[i].pixels;
        progress.start_part(plan.region.pixel_count() * i);
        const RenderStats panel =
            render(job, panel_target(rendered.image, plan.region, place), progress);
        rendered.stats.tally += panel.tally;
        rendered.stats.seconds = panel.seconds;
        rendered.stats.complete = panel.complete;
    }
    return rendered;
}

} // namespace krender
