/*
 * Plans the renders for one set of settings and shapes each one. passes_for reads only PassNeeds:
 * an optional shrunken quick lens frame, then full-size lens frames along a sample ladder, with
 * pinhole passes slotted in. Which pinhole passes appear depends on pinhole_samples, the best
 * pinhole the caller already holds. pass_view then turns each Pass into a one-panel copy of the
 * frame.
 */
#include "preview/passes.h"

#include <algorithm>
#include <cmath>

namespace krender::preview {

namespace {

// Each side divided by the same whole number, so the quick frame keeps the
// frame's shape; none when the frame is already that small.
bool quick_pass(const PassNeeds& input, Pass& pass) {
    const double pixels = static_cast<double>(input.width) * static_cast<double>(input.height);
    if (pixels <= static_cast<double>(quick_frame_pixels)) {
        return false;
    }
    // Example: 1920x1080 is 2073600 pixels, 126.6 times the limit; its root is 11.25, rounded up
    // to 12, giving 160x90 = 14400 pixels, under 16384.
    const int divisor = std::max(
        2,
        static_cast<int>(std::ceil(std::sqrt(pixels / static_cast<double>(quick_frame_pixels)))));
    // Integer division rounds down, and a side never drops below 1: a 100000x1 frame gets divisor
    // 3 and becomes 33333x1.
    pass.width = std::max(1, input.width / divisor);
    pass.height = std::max(1, input.height / divisor);
    return true;
}

Pass full_pass(const PassNeeds& input, View view, int samples) {
    // Full quality only at the final sample count, so with a final count of 1 the first pass is
    // already full quality.
    return Pass{view, input.width, input.height, samples, samples == input.samples_per_pixel};
}

// 1, 4, 16, ... below the command line's count, then that count.
std::vector<int> sample_ladder(int final_samples) {
    std::vector<int> ladder;
    // Final 20 gives 1, 4, 16, 20; final 16 gives 1, 4, 16; final 1 gives just 1.
    for (int samples = 1; samples < final_samples; samples *= 4) {
        ladder.push_back(samples);
    }
    ladder.push_back(final_samples);
    return ladder;
}

} // namespace

std::vector<Pass> passes_for(const PassNeeds& input) {
    std::vector<Pass> passes;
    Pass quick;
    if (quick_pass(input, quick)) {
        passes.push_back(quick);
    }
    // A pinhole at 1 sample is queued only when none was made before, right after the first lens
    // frame.
    bool pinhole_missing = input.pinhole && input.pinhole_samples == 0;
    for (const int samples : sample_ladder(input.samples_per_pixel)) {
        passes.push_back(full_pass(input, View::lens, samples));
        // Beside the first full frame, the pinhole's first.
        if (pinhole_missing) {
            passes.push_back(full_pass(input, View::pinhole, 1));
            pinhole_missing = false;
        }
    }
    // The final-quality pinhole is skipped when one that good exists, or when the final count is 1
    // and the 1-sample pinhole already is it.
    if (input.pinhole && input.pinhole_samples < input.samples_per_pixel &&
        input.samples_per_pixel > 1) {
        passes.push_back(full_pass(input, View::pinhole, input.samples_per_pixel));
    }
    return passes;
}

// Only size, region, samples, panels and canvas change; everything else, including the camera,
// stays the frame's.
FrameRender pass_view(const FrameRender& frame, const Panel& panel, const Pass& pass) {
    FrameRender view = frame;
    view.width = pass.width;
    view.height = pass.height;
    view.region = Region{0, 0, pass.width, pass.height};
    view.samples_per_pixel = pass.samples_per_pixel;
    view.panels = {panel};
    view.canvas = frame_canvas(pass.width, pass.height, view.region);
    return view;
}

} // namespace krender::preview
