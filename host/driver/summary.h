// The lines kelmora-render prints about each image it writes.
#ifndef KELMORA_RENDER_DRIVER_SUMMARY_H
#define KELMORA_RENDER_DRIVER_SUMMARY_H

#include "driver/frame_source.h"
#include "image/region_merge.h"
#include "job/frame_job.h"

#include <cstddef>
#include <string>

namespace krender {

// The lines for standard output once a frame's image is written to `path`.
// A render's: "kelmora-render: 640x480, 16 spp, 2 threads, 2.68 s, 3.40
// Mrays/s, 21.5% of eye rays blacked out by the lens, 0.0% untraceable ->
// fisheye.png".
std::string render_summary(const FrameRender& render, const RenderStats& stats,
                           const std::string& path);
// A map's: "kelmora-render: STMap 640x480, 78.5% of pixels traced ... ->
// lens.exr", with the plate it takes when bent rays meet it beyond the frame.
std::string forward_map_summary(const MapFrame& map, const MapFigures& figures,
                                const std::string& path);
// An inverse map's, with its round trip.
std::string inverse_map_summary(const MapFrame& map, const InverseFacts& facts,
                                const std::string& path);
// A warp's: the image, its size and where its optics came from.
std::string warp_summary(const WarpFrame& warp, const WarpFacts& facts, const std::string& path);

// The one line for standard error when every eye ray of a render came back
// empty, with the reason when the lens settings give it; empty otherwise.
std::string render_warning(const FrameRender& render, const RenderStats& stats);

// "kelmora-render: merged 3 region images into the 45x37 frame -> frame.exr"
std::string merge_summary(std::size_t pieces, const MergedFrame& merged, const std::string& path);

} // namespace krender

#endif
