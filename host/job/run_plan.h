// Which kind of run a command line asks for, checked before anything is
// loaded: every rule between settings, and every setting that can be
// checked without the scene, the plug-in or an image (the first and last
// frames of a range are resolved too). What each frame then is, once the
// inputs are loaded, is decided by job/frame_job.h, once.
#ifndef KELMORA_RENDER_JOB_RUN_PLAN_H
#define KELMORA_RENDER_JOB_RUN_PLAN_H

#include "image/output_file.h"
#include "scene/scene_reader.h"
#include "settings/settings.h"
#include "shot/frame_range.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace krender {

// The frames a run writes: one image, or a range of them, each into its
// own file (the frame's number in the run of '#' of --out).
struct FrameSeries {
    std::optional<FrameRange> range; // none: one image
    bool skip_existing = false;
    bool json_progress = false;
};

// A render of the scene, or of each frame of a range.
struct RenderRun {
    Settings settings;
    FrameSeries frames;
};

// --stmap and --stmap-inverse: the lens's maps of the frame, worked out
// from the plug-in's answers instead of a render; no scene is read.
struct MapRun {
    Settings settings;
};

// --warp: an existing image taken as the plate and warped through the lens;
// over a range, each frame's image (where its name has a run of '#') and
// output carry the frame's number, and the lens takes the frame's keys.
struct WarpRun {
    Settings settings;
    FrameSeries frames;
};

// Region images rendered apart, assembled into their whole frame.
struct MergeRun {
    std::vector<std::string> pieces;
    OutputTarget target;
};

// The live preview of what the same command line without --serve renders,
// or of --warp's image through the lens.
struct ServeRun {
    Settings settings;
    int port = 0;     // 0: any free port
    std::string bind; // a numeric address
};

// --list-cameras: the scene file's cameras, printed.
struct CameraListRun {
    std::string scene_file;
    SceneReaderLimits scene_limits;
};

using RunPlan = std::variant<RenderRun, MergeRun, ServeRun, CameraListRun, MapRun, WarpRun>;

// Throws UsageError for settings that cannot be carried out as given.
RunPlan make_run_plan(const Settings& settings);

// The limits of the child that reads the scene file.
SceneReaderLimits scene_limits_of(const Settings& settings);

} // namespace krender

#endif
