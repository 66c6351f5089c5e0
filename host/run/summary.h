// The line kelmora-render prints on standard output after writing an image.
#ifndef KELMORA_RENDER_RUN_SUMMARY_H
#define KELMORA_RENDER_RUN_SUMMARY_H

#include "image/region_merge.h"
#include "lens_map/inverse_map.h"
#include "lens_map/plate_warp.h"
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

// "kelmora-render: STMap 640x480, 78.5% of pixels traced -> lens.exr", and
// when bent rays meet the plate beyond the frame, how large a plate must be.
std::string forward_map_summary(const MapSummary& summary, const std::string& path);

// "kelmora-render: inverse STMap 640x480, 81.2% of plate pixels seen through
// the lens, round trip within 0.0007 px (mean 0.00006) -> undistort.exr"
std::string inverse_map_summary(const InverseMapSummary& summary, const std::string& path);

// "kelmora-render: warped photo.jpg (4000x3000; Exif 35mm-equivalent focal
// 28 mm: focal 1, aperture 1.23) through the lens at 4000x3000 -> out.jpg"
std::string warp_summary(const WarpSummary& summary, const std::string& image,
                         const std::string& path);

} // namespace krender

#endif
