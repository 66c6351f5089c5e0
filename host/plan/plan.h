// What one run of kelmora-render does, decided in full before anything is
// loaded: which frame, which part of it, which panels through which lens
// settings and where they go on the written image, how the camera is placed,
// and where the image goes. The stages after it only carry it out.
#ifndef KELMORA_RENDER_PLAN_PLAN_H
#define KELMORA_RENDER_PLAN_PLAN_H

#include "camera/framing.h"
#include "host_api.h"
#include "image/canvas.h"
#include "image/image.h"
#include "image/output_file.h"
#include "scene/scene_reader.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace krender {

// A contact sheet over amount: `count` panels from `from` to `to`.
struct AmountSweep {
    float from = 0.0f, to = 0.0f;
    int count = 0; // 0: no sweep
};

// Eye samples in flight per render thread unless --ray-group says otherwise.
constexpr int default_ray_group = 16;

// What the command line asked for, each value as given (defaults filled in).
struct Request {
    int width = 640;
    int height = 480;
    int samples_per_pixel = 16;
    int threads = 1;
    int ray_group = default_ray_group; // eye samples traced together
    std::string out = "fisheye.png";
    bool exr_float = false; // --depth float, for an .exr only
    OutputSettings output;
    std::string plugin;
    std::string shader = "kelmora";
    bool no_lens = false;
    bool quiet = false;
    CameraSettings camera;
    bool eye_given = false;
    bool look_at_given = false;
    kelmora_params lens{0.75f, 1.0f, 1.0f, 1.0f, 1};
    std::string scene; // empty: the built-in scene
    // Limits on the child process that reads the scene file.
    float scene_memory_gib = 4.0f;
    float scene_seconds = 60.0f;
    Region region; // inside the frame; the whole frame unless given
    bool compare = false;
    AmountSweep sweep;
    bool merge = false;
    std::vector<std::string> pieces;
    bool serve = false; // the live preview instead of an image file
    int port = 0;
    std::string bind;
};

// One render of the frame: the whole output, or one panel of a sheet.
struct PanelPlan {
    bool through_lens = true; // false: the plain pinhole, without the plug-in
    kelmora_params lens{};
};

struct RenderPlan {
    std::string scene_file; // empty: the built-in scene
    SceneReaderLimits scene_limits;
    ViewPlan view;
    int width = 0, height = 0; // the frame
    Region region;             // the part of the frame each panel renders
    int samples_per_pixel = 1;
    int threads = 1;
    int ray_group = default_ray_group;
    std::string plugin, shader; // loaded when a panel goes through the lens
    std::vector<PanelPlan> panels;
    bool compare = false; // the panels are the pinhole and the lens
    AmountSweep sweep;    // the panels are these amounts
    CanvasLayout canvas;  // canvas.panels[i] is where panels[i] goes
    std::string out;
    OutputSettings output;
    bool quiet = false;

    bool needs_plugin() const;
    std::size_t rendered_pixels() const { return region.pixel_count() * panels.size(); }
};

// Region images rendered apart, assembled into their whole frame.
struct MergePlan {
    std::vector<std::string> pieces;
    std::string out;
};

// The live preview: `render` is what the command line without --serve
// would render, and the page changes only its lens.
struct ServePlan {
    RenderPlan render;
    int port = 0;     // 0: any free port
    std::string bind; // a numeric address
};

using Plan = std::variant<RenderPlan, MergePlan, ServePlan>;

// Where `kelmora-render --serve` listens unless --port and --bind say otherwise.
constexpr int default_preview_port = 8490;
extern const char* const default_preview_address;

// A request no run can carry out; what() is the one line that says why.
struct PlanError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws PlanError for a request that cannot be carried out as asked.
Plan make_plan(const Request& request);

// `plan`'s frame as one view, lens or pinhole, rendered whole at another
// size and sample count onto a canvas of its own (the live preview's quick
// frames and its pinhole; at the plan's own size and samples, through the
// lens, it is the plan of the command line with that lens).
RenderPlan single_view_plan(const RenderPlan& plan, const PanelPlan& panel, int width, int height,
                            int samples_per_pixel);

} // namespace krender

#endif
