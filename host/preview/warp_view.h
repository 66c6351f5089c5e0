// kelmora-render --serve --warp: the user's own image, taken as the plate,
// shown through the lens as the page tunes it, in place of a render of the
// scene. Each view is the plate warped through the forward map of the view's
// size, as --warp warps it, so that a saved image is what --warp writes.
#ifndef KELMORA_PREVIEW_WARP_VIEW_H
#define KELMORA_PREVIEW_WARP_VIEW_H

#include "image/image.h"
#include "image/settings.h"
#include "lens_map/plate_warp.h"
#include "plan/plan.h"

#include <cstdint>
#include <string>

namespace krender::preview {

struct WarpView {
    RgbaPlate plate;
    WarpFrame frame; // the image, as the command line gave it
    int32_t plugin_version = 0;
};

// The longest side of the page's frame for an image given without --width
// or --height: larger photos are shown smaller, with their aspect ratio.
constexpr int longest_warp_view_side = 1280;

// Reads the image of `frame` and decides its optics. Throws as --warp does.
WarpView read_warp_view(const WarpFrame& frame, int32_t plugin_version);

// The command line's plan at the size the page shows the image (the size
// given, or the image's, made smaller to fit longest_warp_view_side), one
// pass a size: a warp takes each pixel's footprint, not samples.
RenderPlan warp_view_plan(const RenderPlan& plan, const WarpView& view);

// The lens view (or, without the lens, the plate itself) at width x height.
Image warp_view_image(const WarpView& view, kelmora_shader_fn shader, const PanelPlan& panel,
                      int width, int height, int threads);

// What an image of `plan` (the command line's plan with the page's lens)
// records: the settings --warp records, with the optics the image was shown with.
ImageSettings warp_view_settings(const WarpView& view, const RenderPlan& plan);

} // namespace krender::preview

#endif
