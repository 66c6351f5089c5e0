// kelmora-render --serve --warp: the user's own image, taken as the plate,
// shown through the lens as the page tunes it, in place of a render of the
// scene. Each view is the plate warped through the forward map of the view's
// size, as --warp warps it, so that a saved image is what --warp writes.
#ifndef KELMORA_PREVIEW_WARP_VIEW_H
#define KELMORA_PREVIEW_WARP_VIEW_H

#include "image/image.h"
#include "image/settings.h"
#include "job/frame_job.h"
#include "lens_map/plate_warp.h"
#include "settings/settings.h"

#include <cstdint>
#include <string>

namespace krender::preview {

struct WarpView {
    RgbaPlate plate;
    std::string image;
    int width = 0, height = 0; // as --width and --height gave them; 0: not given
    int32_t plugin_version = 0;
};

// The longest side of the page's frame for an image given without --width
// or --height: larger photos are shown smaller, with their aspect ratio.
constexpr int longest_warp_view_side = 1280;

// Reads the settings' --warp image and decides its optics. Throws as --warp does.
WarpView read_warp_view(const Settings& settings, int32_t plugin_version);

// The frame the page shows of the image, at the size given or the image's,
// made smaller to fit longest_warp_view_side, one pass a size (a warp takes
// each pixel's footprint, not samples), with the camera of the image's
// optics; it records the settings --warp records, with the optics and the
// size the image was shown with.
FrameJob warp_view_job(const WarpView& view, const Settings& settings, const FrameInputs& inputs);

// The lens view (or, without the lens, the plate itself) at width x height.
Image warp_view_image(const WarpView& view, kelmora_shader_fn shader, const Panel& panel, int width,
                      int height, int threads);

} // namespace krender::preview

#endif
