// The preview's render thread renders the newest settings only, abandoning
// older ones, and keeps the full-quality image of what it rendered last.
#include "preview/preview_renderer.h"

#include "job/run_plan.h"

#include "render/tracer.h"
#include "scene/default_scene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <variant>

using namespace krender;
using namespace krender::preview;

namespace {

// The built-in scene, small; without a shader the lens view is the pinhole,
// which is all these tests need of it.
struct SmallPreview {
    // Members are built in the order they are declared, and each of these is built from the ones
    // above it, so this order must not change.
    Settings settings;
    Scene scene = default_scene();
    Tracer tracer{scene};
    SceneShading shading{scene, tracer};
    FrameBoard board;

    explicit SmallPreview(int width = 48, int height = 27) {
        settings.width = width;
        settings.height = height;
        settings.samples_per_pixel = 4;
        settings.threads = 2;
        settings.serve = true;
        // std::get throws if the plan is not a ServeRun, which fails the test at construction. The
        // settings are replaced by the plan's own.
        settings = std::get<ServeRun>(make_run_plan(settings)).settings;
    }
    // The setup points into this object, so a SmallPreview must outlive any renderer given its
    // setup.
    PreviewSetup preview() const {
        PreviewSetup setup;
        setup.settings = &settings;
        setup.inputs.scene = &scene;
        setup.shading = &shading;
        return setup;
    }
};

PageSettings with_amount(float amount) {
    PageSettings settings;
    settings.lens = {amount, 1.0f, 1.0f, 1.0f, 1};
    return settings;
}

// Waits (a minute at most) for the full-quality lens frame of a request to
// be published; its image is kept before that.
SharedFrame wait_for_full_quality(FrameBoard& board, const SettingsEdit& request) {
    std::uint64_t seen = 0;
    for (;;) {
        // The board is checked before each wait, so a frame published before the first call is not
        // missed.
        const SharedFrame lens = board.newest(View::lens);
        if (lens && lens->generation == request.generation && lens->pass.full_quality) {
            return lens;
        }
        // `seen` is the highest frame id handled so far; raising it after each batch keeps the
        // same frames from being returned again. An empty batch means a minute passed with no new
        // frame.
        const std::vector<SharedFrame> frames = board.wait_for_newer(seen, std::chrono::minutes(1));
        if (frames.empty()) {
            return nullptr;
        }
        for (const SharedFrame& frame : frames) {
            seen = std::max(seen, frame->id);
        }
    }
}

TEST(PreviewRenderer, OnlyTheNewestOfABurstIsSeenThrough) {
    SmallPreview small;
    PreviewRenderer renderer(small.preview(), small.board);
    SettingsEdit last;
    for (int i = 0; i < 20; ++i) {
        last = renderer.request(with_amount(static_cast<float>(i) / 20.0f));
    }
    // Twenty requests give generation 20, so generations count each request, starting at 1.
    EXPECT_EQ(last.generation, 20u);
    const SharedFrame shown = wait_for_full_quality(small.board, last);
    ASSERT_TRUE(shown);
    // An equal query ties the shown frame to the last request, not to one of the skipped ones.
    EXPECT_EQ(shown->query, page_query(last.settings));
    const KeptImage kept = small.board.full_quality();
    ASSERT_TRUE(kept.image);
    EXPECT_TRUE(same_settings(kept.settings, last.settings));
    // Each frame made is a pass of some request; most were skipped.
    EXPECT_LT(shown->id, 20u * 3u);
}

TEST(PreviewRenderer, FramesComeSmallFirstAndThePinholeOnce) {
    SmallPreview small(256, 144);
    PreviewRenderer renderer(small.preview(), small.board);
    PageSettings settings = with_amount(0.5f);
    settings.pinhole = true;
    const SettingsEdit first = renderer.request(settings);
    ASSERT_TRUE(wait_for_full_quality(small.board, first));
    // The pinhole's full-quality frame comes after the lens's.
    SharedFrame pinhole;
    // The loop runs until the newest pinhole frame is the full-quality one, moving `seen` past
    // each batch.
    for (std::uint64_t seen = 0; !pinhole || !pinhole->pass.full_quality;) {
        const std::vector<SharedFrame> frames =
            small.board.wait_for_newer(seen, std::chrono::minutes(1));
        ASSERT_FALSE(frames.empty());
        for (const SharedFrame& frame : frames) {
            seen = std::max(seen, frame->id);
        }
        pinhole = small.board.newest(View::pinhole);
    }
    // 4 is the samples_per_pixel that SmallPreview sets.
    EXPECT_EQ(pinhole->pass.samples_per_pixel, 4);
    // Counting starts after the first request's pinhole frame, so only frames made for the second
    // request are looked at below.
    std::uint64_t seen = pinhole->id;

    std::vector<SharedFrame> lens;
    // Only the lens amount changes, and the test expects no new pinhole frame for it.
    settings.lens.amount = 0.25f;
    const SettingsEdit second = renderer.request(settings);
    // The loop ends when a 30-second wait brings nothing, or when the second request's
    // full-quality lens frame arrives.
    for (auto frames = small.board.wait_for_newer(seen, std::chrono::seconds(30)); !frames.empty();
         frames = small.board.wait_for_newer(seen, std::chrono::seconds(30))) {
        for (const SharedFrame& frame : frames) {
            seen = std::max(seen, frame->id);
            if (frame->pass.view == View::lens && frame->generation == second.generation) {
                lens.push_back(frame);
            }
            EXPECT_NE(frame->pass.view, View::pinhole) << "the pinhole is rendered once";
        }
        if (!lens.empty() && lens.back()->pass.full_quality) {
            break;
        }
    }
    ASSERT_FALSE(lens.empty());
    EXPECT_TRUE(lens.back()->pass.full_quality);
    // Width times samples never falls across the second request's lens frames, so smaller or
    // quicker passes come before larger ones.
    for (std::size_t i = 1; i < lens.size(); ++i) {
        EXPECT_GE(lens[i]->pass.width * lens[i]->pass.samples_per_pixel,
                  lens[i - 1]->pass.width * lens[i - 1]->pass.samples_per_pixel);
    }
    EXPECT_EQ(small.board.newest(View::pinhole)->id, pinhole->id);
    for (const SharedFrame& frame : lens) {
        EXPECT_FALSE(frame->png.empty());
        EXPECT_GE(frame->figures.mrays_per_second, 0.0);
    }
}

} // namespace
