// The one loop every image of kelmora-render goes through, whatever makes
// its pixels (a render, a lens map, a warped plate): each frame's job
// resolved and its output checked before the first is made, frames already
// whole on disk skipped, progress as a bar or as JSON lines, the image
// written all or nothing, and its summary line.
#ifndef KELMORA_RENDER_DRIVER_FRAME_DRIVER_H
#define KELMORA_RENDER_DRIVER_FRAME_DRIVER_H

#include "driver/frame_source.h"
#include "job/frame_job.h"
#include "job/run_plan.h"

#include <functional>
#include <string>
#include <vector>

namespace krender {

// The job of frame `frame` (`in_range`: one of a range of frames).
using JobOf = std::function<FrameJob(int frame, bool in_range)>;

// Makes and writes the series' frames into `out` (with '#' for the frame
// numbers of a range), each frame's job made by `job_of` and its pixels by
// `source`, and prints a summary line a frame. Throws what they throw; the
// frames written before a failure stay.
void drive_frames(const FrameSeries& series, const std::string& out, const JobOf& job_of,
                  FrameSource& source);

// Makes and writes the jobs as they are, one after the other (the maps of
// one run), with a summary line each.
void drive_jobs(const std::vector<FrameJob>& jobs, FrameSource& source);

} // namespace krender

#endif
