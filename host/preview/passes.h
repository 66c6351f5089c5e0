// The passes the preview renders for one set of settings: a quick small
// frame first, then the full frame with more and more samples, up to the
// samples per pixel of the command line. The pinhole, which no lens setting
// changes, is rendered once at each of two qualities and then kept.
#ifndef KELMORA_PREVIEW_PASSES_H
#define KELMORA_PREVIEW_PASSES_H

#include "render/render_image.h"

#include <vector>

namespace krender::preview {

enum class View { lens, pinhole };

struct Pass {
    View view = View::lens;
    int width = 0, height = 0;
    int samples_per_pixel = 1;
    bool full_quality = false; // the frame's size at the command line's samples
};

struct PassNeeds {
    int width = 0, height = 0;
    int samples_per_pixel = 1; // of the command line: the last pass's
    bool pinhole = false;      // the page shows the pinhole too
    int pinhole_samples = 0;   // the best pinhole frame already made (0: none)
};

// Pixels in the quick first frame, at most: small enough to render and show
// within a slider's move.
constexpr long quick_frame_pixels = 16384;

// In the order they are rendered; a newer request abandons the rest.
std::vector<Pass> passes_for(const PassNeeds& input);

// The frame's view for a pass: one panel, lens or pinhole, rendered whole at
// the pass's size and samples with the frame's camera; the full-quality pass
// through the lens is the frame itself.
FrameRender pass_view(const FrameRender& frame, const Panel& panel, const Pass& pass);

} // namespace krender::preview

#endif
