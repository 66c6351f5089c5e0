#include "plan/plan.h"

#include <algorithm>
#include <cstdio>

namespace krender {

const char* const default_preview_address = "127.0.0.1";

namespace {

void refuse(const std::string& flag, const std::string& why) {
    throw PlanError(flag + ": " + why);
}

void check_pieces(const Request& request) {
    if (!request.merge && !request.pieces.empty()) {
        throw PlanError("unexpected argument '" + request.pieces.front() +
                        "' (only --merge takes files)");
    }
    if (request.merge && request.pieces.empty()) {
        refuse("--merge", "needs the region images to assemble");
    }
}

std::string number_text(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", static_cast<double>(value));
    return text;
}

float swept_amount(const AmountSweep& sweep, int index) {
    // The last panel gets `to` exactly, whatever the rounding on the way.
    if (index == sweep.count - 1) {
        return sweep.to;
    }
    const auto from = static_cast<double>(sweep.from);
    const double along = static_cast<double>(index) / static_cast<double>(sweep.count - 1);
    return static_cast<float>(from + (static_cast<double>(sweep.to) - from) * along);
}

// The panels of a sheet and their labels.
struct Sheet {
    std::vector<PanelPlan> panels;
    std::vector<std::string> labels;
};

Sheet compare_sheet(const Request& request) {
    return {{PanelPlan{false, request.lens}, PanelPlan{true, request.lens}},
            {"pinhole", request.shader + ", amount " + number_text(request.lens.amount)}};
}

Sheet sweep_sheet(const Request& request) {
    Sheet sheet;
    for (int i = 0; i < request.sweep.count; ++i) {
        PanelPlan panel{true, request.lens};
        panel.lens.amount = swept_amount(request.sweep, i);
        sheet.panels.push_back(panel);
        sheet.labels.push_back("amount " + number_text(panel.lens.amount));
    }
    return sheet;
}

void check_sheet(const Request& request, const CanvasLayout& canvas) {
    if (request.no_lens) {
        refuse("--no-lens", "cannot go with --compare or --sweep-amount");
    }
    const Region& sheet = canvas.placement.region;
    if (sheet.width() > largest_image_side || sheet.height() > largest_image_side) {
        throw PlanError("the sheet of " + std::to_string(canvas.panels.size()) +
                        " panels would be " + std::to_string(sheet.width()) + "x" +
                        std::to_string(sheet.height()) + " pixels; at most " +
                        std::to_string(largest_image_side) + " a side");
    }
}

// A lone frame (or region), or a sheet of labelled panels.
void plan_panels(const Request& request, RenderPlan& plan) {
    if (!request.compare && request.sweep.count == 0) {
        plan.panels = {PanelPlan{!request.no_lens, request.lens}};
        plan.canvas = frame_canvas(request.width, request.height, request.region);
        return;
    }
    Sheet sheet = request.compare ? compare_sheet(request) : sweep_sheet(request);
    plan.compare = request.compare;
    plan.sweep = request.sweep;
    plan.panels = std::move(sheet.panels);
    plan.canvas = sheet_canvas(request.width, request.height, sheet.labels);
    check_sheet(request, plan.canvas);
}

// A scene file's camera frames the scene unless both ends of the view were
// given; a view yet to be framed is checked once framed.
ViewPlan plan_view(const Request& request) {
    ViewPlan view{request.camera, false, request.eye_given, request.look_at_given};
    view.frame_scene = !request.scene.empty() && !(request.eye_given && request.look_at_given);
    const char* problem =
        view.frame_scene ? validate_optics(view.camera) : validate_camera(view.camera);
    if (*problem != '\0') {
        throw PlanError(problem);
    }
    return view;
}

// The output's settings, each checked against the format the file's name gives.
OutputSettings output_settings(const Request& request) {
    OutputSettings settings = request.output;
    ImageFormat format = ImageFormat::png;
    const bool known = format_of_path(request.out, format);
    if (request.exr_float) {
        if (known && format != ImageFormat::exr) {
            refuse("--exr-float", "applies to an .exr only, not to " + request.out);
        }
        settings.depth = ChannelDepth::float32;
    }
    const std::string problem = output_settings_problem(request.out, settings);
    if (!problem.empty()) {
        throw PlanError(problem);
    }
    const Region& r = request.region;
    const bool whole_frame =
        r.empty() || (r.width() == request.width && r.height() == request.height);
    if (!whole_frame && !records_region(format)) {
        refuse("--region", "writes a .png or an .exr only (they record where the region goes in "
                           "the frame, for --merge), not " +
                               request.out);
    }
    return settings;
}

// The page shows one whole frame through the lens, beside the pinhole when asked.
void check_serve(const Request& request) {
    const Region& r = request.region;
    const bool whole_frame =
        r.empty() || (r.width() == request.width && r.height() == request.height);
    if (request.merge || request.compare || request.sweep.count != 0 || request.no_lens ||
        !whole_frame) {
        refuse("--serve", "shows one whole frame through the lens: it cannot go with --merge, "
                          "--compare, --sweep-amount, --no-lens or --region");
    }
}

RenderPlan render_plan_for(const Request& request) {
    RenderPlan plan;
    plan.scene_file = request.scene;
    plan.scene_limits.memory_bytes = static_cast<std::uint64_t>(
        static_cast<double>(request.scene_memory_gib) * static_cast<double>(1u << 30));
    plan.scene_limits.seconds = static_cast<double>(request.scene_seconds);
    plan.width = request.width;
    plan.height = request.height;
    plan.region = request.region;
    plan.samples_per_pixel = request.samples_per_pixel;
    plan.threads = request.threads;
    plan.ray_group = request.ray_group;
    plan.plugin = request.plugin;
    plan.shader = request.shader;
    plan.out = request.out;
    plan.output = output_settings(request);
    plan.quiet = request.quiet;
    plan_panels(request, plan);
    plan.view = plan_view(request);
    return plan;
}

} // namespace

bool RenderPlan::needs_plugin() const {
    return std::any_of(panels.begin(), panels.end(),
                       [](const PanelPlan& panel) { return panel.through_lens; });
}

RenderPlan single_view_plan(const RenderPlan& plan, const PanelPlan& panel, int width, int height,
                            int samples_per_pixel) {
    RenderPlan single = plan;
    single.width = width;
    single.height = height;
    single.region = Region{0, 0, width, height};
    single.samples_per_pixel = samples_per_pixel;
    single.panels = {panel};
    single.compare = false;
    single.sweep = AmountSweep{};
    single.canvas = frame_canvas(width, height, single.region);
    return single;
}

Plan make_plan(const Request& request) {
    check_pieces(request);
    if (request.serve) {
        check_serve(request);
        return ServePlan{render_plan_for(request), request.port, request.bind};
    }
    if (!request.merge) {
        return render_plan_for(request);
    }
    // A merge renders nothing, but its command line is held to the same rules.
    plan_view(request);
    const std::string problem = output_settings_problem(request.out, {});
    if (!problem.empty()) {
        throw PlanError(problem);
    }
    return MergePlan{request.pieces, request.out};
}

} // namespace krender
