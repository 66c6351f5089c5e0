// The lines kelmora-render prints about each image it writes.
#ifndef KELMORA_RENDER_DRIVER_SUMMARY_H
#define KELMORA_RENDER_DRIVER_SUMMARY_H

#include "driver/frame_source.h"
#include "image/region_merge.h"
#include "job/frame_job.h"

#include <cstddef>
#include <string>

namespace krender {

// The line for standard output once the job's image is written:
// "kelmora-render: 640x480, 16 spp, 2 threads, 2.68 s, 3.40 Mrays/s, 21.5% of
// eye rays blacked out by the lens, 0.0% untraceable -> fisheye.png", or a
// map's ("STMap 640x480, 78.5% of pixels traced -> lens.exr", with the plate
// it takes when bent rays meet it beyond the frame), an inverse map's (with
// its round trip) or a warp's (the image, its size and where its optics came
// from).
std::string frame_summary(const FrameJob& job, const FrameFacts& facts);

// The one line for standard error when every eye ray of a render came back
// empty, with the reason when the lens settings give it; empty otherwise.
std::string frame_warning(const FrameJob& job, const FrameFacts& facts);

// "kelmora-render: merged 3 region images into the 45x37 frame -> frame.exr"
std::string merge_summary(std::size_t pieces, const MergedFrame& merged, const std::string& path);

} // namespace krender

#endif
