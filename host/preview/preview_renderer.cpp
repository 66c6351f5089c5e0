/*
 * Runs one render thread that always works on the newest requested settings. request() bumps a
 * generation under the mutex, sets abandon_ and wakes the thread; next_request() takes that
 * generation and clears abandon_. render_passes() walks passes_for, checks abandon_ between
 * passes, and hands &abandon_ into render_image so a pass can stop partway. Completed passes go to
 * the encoder, the full-quality lens image is kept on the board, and pinhole_samples_ carries the
 * best pinhole across requests.
 */
#include "preview/preview_renderer.h"

#include "camera/camera.h"
#include "render/progress.h"
#include "render/render_image.h"

#include <chrono>
#include <cstdio>
#include <exception>

namespace krender::preview {

namespace {

FrameFigures figures_of(const RenderStats& stats) {
    FrameFigures figures;
    // The 1e-9 floor only guards the rate's division; milliseconds uses the raw time.
    const double seconds = stats.seconds > 0.0 ? stats.seconds : 1e-9;
    const RayTally& tally = stats.tally;
    figures.milliseconds = stats.seconds * 1000.0;
    figures.mrays_per_second = static_cast<double>(tally.rays_cast) / seconds / 1e6;
    // Zero eye samples gives a share of 0, not a division by zero.
    figures.blacked_out_share = tally.eye_samples == 0 ? 0.0
                                                       : static_cast<double>(tally.blacked_out) /
                                                             static_cast<double>(tally.eye_samples);
    return figures;
}

} // namespace

Settings PreviewSetup::with_lens(const kelmora_params& lens) const {
    Settings changed = *settings;
    changed.lens = lens;
    return changed;
}

FrameJob PreviewSetup::job_for(const kelmora_params& lens) const {
    const Settings changed = with_lens(lens);
    return warp != nullptr ? warp_view_job(*warp, changed, inputs)
                           : render_job(changed, 1, false, inputs);
}

// Members start in declaration order: newest_generation_ exists before encoder_ takes it, and
// thread_, declared last, starts run() only once the mutex and state are built.
PreviewRenderer::PreviewRenderer(const PreviewSetup& setup, FrameBoard& board)
    : setup_(setup), board_(board), encoder_(board, newest_generation_),
      thread_(&PreviewRenderer::run, this) {}

PreviewRenderer::~PreviewRenderer() {
    stop();
}

SettingsEdit PreviewRenderer::request(const PageSettings& settings) {
    SettingsEdit made;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The same settings again: what is rendered, or being rendered, stands.
        if (newest_.generation != 0 && same_settings(newest_.settings, settings)) {
            return newest_;
        }
        newest_ = SettingsEdit{settings, newest_.generation + 1};
        // The atomic copy lets the encoder compare generations without taking this mutex.
        newest_generation_ = newest_.generation;
        made = newest_;
        // Makes the pass in progress stop early and keeps render_passes from starting the next
        // one.
        abandon_ = true;
    }
    wanted_.notify_all();
    return made;
}

SettingsEdit PreviewRenderer::newest() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return newest_;
}

void PreviewRenderer::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        abandon_ = true;
    }
    wanted_.notify_all();
    // The joinable check lets the destructor call stop() again after an explicit stop without a
    // second join.
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool PreviewRenderer::next_request(SettingsEdit& request) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Sleeps until a generation arrives that the thread has not started; both begin at 0, so
    // nothing renders before the first request, and a stop wins over a waiting request.
    wanted_.wait(lock, [this] { return stopping_ || newest_.generation != started_; });
    if (stopping_) {
        return false;
    }
    request = newest_;
    started_ = newest_.generation;
    // Cleared under the lock with the take, so a request arriving afterwards sets it again and is
    // not lost.
    abandon_ = false;
    return true;
}

void PreviewRenderer::run() {
    SettingsEdit request;
    while (next_request(request)) {
        // A failed render is reported and the thread goes back to waiting rather than ending.
        try {
            render_passes(request);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "kelmora-render: the preview render failed: %s\n", error.what());
        }
    }
}

void PreviewRenderer::render_passes(const SettingsEdit& request) {
    const FrameJob job = setup_.job_for(request.settings.lens);
    const FrameRender& frame = std::get<FrameRender>(job.pixels);
    const PassNeeds input{frame.width, frame.height, frame.samples_per_pixel,
                          request.settings.pinhole, pinhole_samples_};
    for (const Pass& pass : passes_for(input)) {
        // Between passes a newer request or a stop ends this plan; the new request's plan starts
        // from its own passes_for.
        if (abandon_) {
            return;
        }
        render_pass(request, frame, pass);
    }
}

RenderedImage PreviewRenderer::render_view(const FrameRender& view) {
    if (setup_.warp == nullptr) {
        Progress silent(view.rendered_pixels(), stderr, true);
        // Passing &abandon_ lets the render stop mid-image, which it signals by leaving
        // stats.complete false.
        return render_image(view, {setup_.shading, setup_.shader}, silent, &abandon_);
    }
    // The warp path takes no abandon flag, so it always runs to the end; it is timed here and
    // marked complete by hand.
    const auto start = std::chrono::steady_clock::now();
    RenderedImage warped{warp_view_image(*setup_.warp, setup_.shader, view.panels.front(),
                                         view.width, view.height, view.threads),
                         {}};
    warped.stats.complete = true;
    warped.stats.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return warped;
}

void PreviewRenderer::render_pass(const SettingsEdit& request, const FrameRender& full,
                                  const Pass& pass) {
    const Panel panel{pass.view == View::lens, request.settings.lens};
    RenderedImage rendered = render_view(pass_view(full, panel, pass));
    // A part-filled image is dropped, never published or kept.
    if (abandon_ || !rendered.stats.complete) {
        return; // part-filled
    }
    auto image = std::make_shared<const Image>(std::move(rendered.image));
    Frame frame;
    frame.generation = request.generation;
    frame.pass = pass;
    frame.figures = figures_of(rendered.stats);
    frame.query = page_query(request.settings);
    if (pass.view == View::pinhole) {
        // Recorded for every later request too, since lens changes leave the pinhole as it is.
        pinhole_samples_ = pass.samples_per_pixel;
    } else if (pass.full_quality) {
        // The kept image, tagged with its settings, is what the save routes compare a download
        // request against.
        board_.keep_full_quality(request.settings, image);
    }
    // The first, small picture of new settings is what a moving slider waits for.
    if (pass.width < full.width) {
        encoder_.publish_now(std::move(frame), *image);
    } else {
        encoder_.submit(std::move(frame), std::move(image));
    }
}

} // namespace krender::preview
