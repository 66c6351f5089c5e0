// The preview's one render thread. It renders only the newest settings: a
// request replaces whatever was waiting and makes the render in progress
// stop at its next tile, so requests never queue up behind each other.
#ifndef KELMORA_PREVIEW_PREVIEW_RENDERER_H
#define KELMORA_PREVIEW_PREVIEW_RENDERER_H

#include "job/frame_job.h"
#include "preview/frame_board.h"
#include "preview/frame_encoder.h"
#include "preview/page_settings.h"
#include "preview/warp_view.h"
#include "render/render_image.h"
#include "render/shading.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace krender::preview {

// What stays the same for the server's life: everything but the lens.
struct PreviewSetup {
    const Settings* settings = nullptr; // the command line's
    FrameInputs inputs;                 // what its loaded scene and plug-in reveal
    const RayShading* shading = nullptr;
    kelmora_shader_fn shader = nullptr;
    const WarpView* warp = nullptr; // --warp: the image shown instead of the scene

    // The command line's settings with the page's lens.
    Settings with_lens(const kelmora_params& lens) const;
    // The frame they make, as the page shows it at full quality: its size,
    // samples and camera, the file its downloads hold and what it records.
    FrameJob job_for(const kelmora_params& lens) const;
};

struct SettingsEdit {
    PageSettings settings;
    std::uint64_t generation = 0; // counts up from 1 with every request
};

class PreviewRenderer {
  public:
    PreviewRenderer(const PreviewSetup& setup, FrameBoard& board);
    ~PreviewRenderer(); // stops and waits for the thread
    PreviewRenderer(const PreviewRenderer&) = delete;
    PreviewRenderer& operator=(const PreviewRenderer&) = delete;

    // Makes these the settings to render and returns their request; the
    // newest settings again are the newest request, not a new one.
    SettingsEdit request(const PageSettings& settings);
    SettingsEdit newest() const;

    // Abandons the render in progress and ends the thread.
    void stop();

  private:
    void run();
    bool next_request(SettingsEdit& request);
    void render_passes(const SettingsEdit& request);
    void render_pass(const SettingsEdit& request, const FrameRender& full, const Pass& pass);
    RenderedImage render_view(const FrameRender& view);

    PreviewSetup setup_;
    FrameBoard& board_;
    std::atomic<std::uint64_t> newest_generation_{0}; // newest_.generation, unlocked
    FrameEncoder encoder_;
    int pinhole_samples_ = 0; // touched by the render thread only

    mutable std::mutex mutex_;
    std::condition_variable wanted_;
    SettingsEdit newest_;
    std::uint64_t started_ = 0; // the generation the thread last took
    bool stopping_ = false;
    std::atomic<bool> abandon_{false};
    std::thread thread_;
};

} // namespace krender::preview

#endif
