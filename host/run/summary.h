// The line kelmora-render prints on standard output after writing an image.
#ifndef KELMORA_RENDER_RUN_SUMMARY_H
#define KELMORA_RENDER_RUN_SUMMARY_H

#include "image/region_merge.h"
#include "plan/plan.h"
#include "render/renderer.h"

#include <string>

namespace krender {

// "kelmora-render: 640x480, 16 spp, 2 threads, 2.68 s, 3.40 Mrays/s, 21.5% of
// eye rays blacked out by the lens, 0.0% untraceable -> fisheye.png"
std::string render_summary(const RenderPlan& plan, const RenderStats& stats);

// The one line for standard error when every eye ray came back empty, with
// the reason when the lens settings give it; empty otherwise.
std::string empty_image_warning(const RenderPlan& plan, const RayTally& tally);

// "kelmora-render: merged 3 region images into the 45x37 frame -> frame.exr"
std::string merge_summary(const MergePlan& plan, const MergedFrame& merged);

} // namespace krender

#endif
