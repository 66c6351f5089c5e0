// What one run of kelmora-render does, decided in full before anything is
// loaded: which frame, which part of it, which panels through which lens
// settings and where they go on the written image, how the camera is placed,
// and where the image goes, in which format and depth. Every rule between
// settings is checked here, once; the stages after it only carry it out.
#ifndef KELMORA_RENDER_PLAN_PLAN_H
#define KELMORA_RENDER_PLAN_PLAN_H

#include "camera/framing.h"
#include "host_api.h"
#include "image/canvas.h"
#include "image/image.h"
#include "image/output_file.h"
#include "scene/scene_reader.h"
#include "settings/settings.h"
#include "shot/frame_range.h"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace krender {

// One render of the frame: the whole output, or one panel of a sheet.
struct PanelPlan {
    bool through_lens = true; // false: the plain pinhole, without the plug-in
    kelmora_params lens{};
};

struct RenderPlan {
    Settings settings;      // what the plan was made from
    int frame = 1;          // of a shot: it decides the scene's time
    std::string scene_file; // empty: the built-in scene
    SceneReaderLimits scene_limits;
    GivenView view;
    int width = 0, height = 0; // the frame
    Region region;             // the part of the frame each panel renders
    bool whole_frame = true;   // the region is the whole frame
    int samples_per_pixel = 1;
    int threads = 1;
    int ray_group = default_ray_group;
    std::string plugin, shader; // loaded when a panel goes through the lens
    std::vector<PanelPlan> panels;
    bool compare = false; // the panels are the pinhole and the lens
    AmountSweep sweep;    // the panels are these amounts
    CanvasLayout canvas;  // canvas.panels[i] is where panels[i] goes
    OutputTarget target;  // the file, its format and depth; its folder is checked later
    bool quiet = false;

    bool needs_plugin() const;
    std::size_t rendered_pixels() const { return region.pixel_count() * panels.size(); }
};

// Region images rendered apart, assembled into their whole frame.
struct MergePlan {
    std::vector<std::string> pieces;
    OutputTarget target;
};

// A range of frames rendered in one run: the scene read and the plug-in
// loaded once. Each frame is the render of settings_at_frame() of the
// settings, into --out with the frame's number in its run of '#'.
struct ShotPlan {
    Settings settings;
    FrameRange range;
    bool skip_existing = false;
    bool json_progress = false;
};

// --stmap and --stmap-inverse: the lens's maps of the frame, worked out
// from the plug-in's answers instead of a render; no scene is read.
struct MapPlan {
    RenderPlan render;        // the lens, camera, size and plug-in the maps are of
    std::string forward_path; // empty: no forward map
    std::string inverse_path; // empty: no inverse map
};

// --warp: an existing image taken as the plate and warped through the lens.
// Over a range of frames, each frame's image (where its name has a run of
// '#') and output carry the frame's number, and the lens takes the frame's
// keys; the map is worked out again only when the lens or the plate's size
// or optics change.
struct WarpPlan {
    Settings settings;
    std::optional<FrameRange> range; // none: one image
    bool skip_existing = false;
    bool json_progress = false;
};

// One frame of a warp: its settings (the lens at the frame), the image it
// reads and the file it writes.
struct WarpFrame {
    Settings settings;
    int frame = 1;
    std::string image;
    OutputTarget target;
    int width = 0, height = 0;        // of the lens image; 0 for one: from the image
    bool camera_optics_given = false; // --focal or --aperture
};
WarpFrame warp_frame(const WarpPlan& warp, int frame);

// The live preview: `render` is what the command line without --serve
// would render, and the page changes only its lens. With --warp the page
// shows the image through the lens instead of the scene.
struct ServePlan {
    RenderPlan render;
    std::optional<WarpFrame> warp; // the page shows this image through the lens
    int port = 0;                  // 0: any free port
    std::string bind;              // a numeric address
};

// --list-cameras: the scene file's cameras, printed.
struct CameraListPlan {
    std::string scene_file;
    SceneReaderLimits scene_limits;
};

using Plan =
    std::variant<RenderPlan, MergePlan, ServePlan, ShotPlan, CameraListPlan, MapPlan, WarpPlan>;

// Throws UsageError for settings that cannot be carried out as given.
Plan make_plan(const Settings& settings);

// The render of these settings as one image: what make_plan() makes of
// settings without a mode flag. Throws UsageError as make_plan() does.
RenderPlan make_render_plan(const Settings& settings);

// The render of one frame of a shot, into its own file.
RenderPlan frame_plan(const ShotPlan& shot, int frame);

// The plan with another lens: its panels' and its settings'.
RenderPlan with_lens(const RenderPlan& plan, const kelmora_params& lens);

// `plan`'s frame as one view, lens or pinhole, rendered whole at another
// size and sample count onto a canvas of its own (the live preview's quick
// frames and its pinhole; at the plan's own size and samples, through the
// lens, it is the plan of the command line with that lens).
RenderPlan single_view_plan(const RenderPlan& plan, const PanelPlan& panel, int width, int height,
                            int samples_per_pixel);

} // namespace krender

#endif
