// The preview's passes: small and quick first, the command line's samples
// last, the pinhole once.
#include "preview/passes.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace krender::preview;

namespace {

// "lens 160x90x1, lens 640x360x1, ..." with a * on the full-quality pass.
std::string describe(const std::vector<Pass>& passes) {
    std::ostringstream text;
    for (const Pass& pass : passes) {
        // tellp() is 0 only before anything has been written, so the ", " separator goes between
        // passes and never before the first.
        text << (text.tellp() > 0 ? ", " : "") << (pass.view == View::lens ? "lens " : "pinhole ")
             << pass.width << "x" << pass.height << "x" << pass.samples_per_pixel
             << (pass.full_quality ? "*" : "");
    }
    return text.str();
}

TEST(PreviewPassPlan, QuickFrameThenMoreSamplesUpToTheCommandLines) {
    // The quick frame is shrunk to fit its pixel budget: 640x360 and 1920x1080 become 160x90, a
    // 128x128 image is left as it is, and a 16384x2 strip becomes 8192x1. Samples then go 1, 4,
    // 16, with a last pass at the command line's count when it is not one of these (20). The fifth
    // field is read here as the pinhole samples already held: 0 asks for both pinhole passes, 1
    // drops the one-sample pinhole pass, and 16 drops both.
    const std::pair<PassNeeds, const char*> cases[] = {
        {{640, 360, 16, false, 0},
         "lens 160x90x1, lens 640x360x1, lens 640x360x4, lens 640x360x16*"},
        {{640, 360, 20, false, 0},
         "lens 160x90x1, lens 640x360x1, lens 640x360x4, lens 640x360x16, lens 640x360x20*"},
        {{640, 360, 1, false, 0}, "lens 160x90x1, lens 640x360x1*"},
        {{128, 128, 4, false, 0}, "lens 128x128x1, lens 128x128x4*"}, // already small
        {{1920, 1080, 4, false, 0}, "lens 160x90x1, lens 1920x1080x1, lens 1920x1080x4*"},
        {{16384, 1, 2, false, 0}, "lens 16384x1x1, lens 16384x1x2*"},
        {{16384, 2, 2, false, 0}, "lens 8192x1x1, lens 16384x2x1, lens 16384x2x2*"},
        {{640, 360, 16, true, 0},
         "lens 160x90x1, lens 640x360x1, pinhole 640x360x1, lens 640x360x4, lens 640x360x16*, "
         "pinhole 640x360x16*"},
        {{640, 360, 16, true, 1},
         "lens 160x90x1, lens 640x360x1, lens 640x360x4, lens 640x360x16*, pinhole 640x360x16*"},
        {{640, 360, 16, true, 16},
         "lens 160x90x1, lens 640x360x1, lens 640x360x4, lens 640x360x16*"},
        {{640, 360, 1, true, 0}, "lens 160x90x1, lens 640x360x1*, pinhole 640x360x1*"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(describe(passes_for(input)), expected);
    }
}

TEST(PreviewPassPlan, TheQuickFrameStaysWithinItsBudget) {
    // A 16384x9 strip checks that scaling to the budget never rounds a side down to 0.
    for (const auto& [width, height] : {std::pair{16384, 16384}, {16384, 9}, {4097, 3001}}) {
        const Pass quick = passes_for(PassNeeds{width, height, 4, false, 0}).front();
        // The product is taken in long so a large frame cannot overflow int.
        EXPECT_LE(static_cast<long>(quick.width) * quick.height, quick_frame_pixels);
        EXPECT_GE(quick.width, 1);
        EXPECT_GE(quick.height, 1);
    }
}

} // namespace
