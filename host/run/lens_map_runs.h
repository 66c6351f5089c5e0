// The runs that carry the lens to other tools instead of rendering a scene:
// its STMaps, and existing images warped through it.
#ifndef KELMORA_RENDER_RUN_LENS_MAP_RUNS_H
#define KELMORA_RENDER_RUN_LENS_MAP_RUNS_H

#include "lens_map/plate_warp.h"
#include "plan/plan.h"

namespace krender {

// Writes the maps the plan asks for, each all or nothing, and a summary line
// for each. Both files are checked before either map is worked out. Throws
// UsageError or std::runtime_error naming the problem.
void write_lens_maps(const MapPlan& plan);

// The warp one frame asks for, before the lens, the output and the record
// are added: its image, the camera and where the image's optics come from,
// and the lens image's size.
WarpRequest warp_request_of(const WarpFrame& frame);

// Warps the plan's image, or each frame's image of its range, through the
// lens into its output file, all or nothing, with a summary line a frame.
// The map is worked out once for frames of the same lens, size and optics.
// Throws as write_lens_maps() does; frames written before a failure stay.
void warp_to_files(const WarpPlan& plan);

} // namespace krender

#endif
