/*
 * Turns the parsed settings into one plan: a camera listing, a live preview, a warp, lens maps, a
 * frame sequence, a single render or a merge. make_plan runs check_rules first (exclusions,
 * requirements, stray files, keys) and then takes the first kind that matches in a fixed order.
 * Sequence plans build the plans of their first and last frames up front so bad settings fail
 * before anything runs. make_render_plan gathers region, target, panels and view; frame_plan and
 * warp_frame derive each frame's settings and paths from the sequence's through settings_at_frame
 * and path_for_frame.
 */
#include "plan/plan.h"

#include "common/errors.h"
#include "settings/parameters.h"
#include "settings/value_text.h"
#include "shot/frame_path.h"

#include <algorithm>
#include <cstdio>

namespace krender {

namespace {

// A setting that cannot go with others, and why.
struct Exclusion {
    // Checked only when this setting was given; the message reads "<flag> cannot go with <other
    // flag>: <why>".
    ParamId setting;
    std::vector<ParamId> others;
    const char* why;
};

// What a map of the lens has no use for: a scene, sheets, frames, an image file.
std::vector<ParamId> lens_map_exclusions() {
    using P = ParamId;
    // Shared by the forward and inverse map rules, so both refuse the same settings with the same
    // reason.
    return {P::serve,   P::merge,        P::compare,   P::sweep_amount, P::region,
            P::no_lens, P::scene,        P::frames,    P::list_cameras, P::warp,
            P::out,     P::depth,        P::exr_float, P::jpeg_quality, P::spp,
            P::camera,  P::texture_path, P::fps};
}

const std::vector<Exclusion>& exclusions() {
    using P = ParamId;
    // Rules are tried in order and the first conflict throws, so a pair listed under two rules is
    // reported by the earlier one. The warp setting has two rules so each conflict carries its own
    // reason.
    static const std::vector<Exclusion> rules = {
        {P::serve,
         {P::merge, P::compare, P::sweep_amount, P::region, P::no_lens},
         "the live preview shows one whole frame through the lens"},
        {P::merge,
         {P::scene, P::scene_memory, P::scene_time, P::region, P::compare, P::sweep_amount,
          P::exr_float, P::depth, P::jpeg_quality, P::no_lens, P::fit},
         "it assembles rendered region images and renders nothing"},
        {P::compare, {P::sweep_amount}, "a sheet is one or the other"},
        {P::region, {P::compare, P::sweep_amount}, "a region is part of one frame"},
        {P::no_lens, {P::compare, P::sweep_amount}, "its sheets show the lens"},
        {P::exr_float, {P::depth}, "it sets the depth to float"},
        {P::frames, {P::serve, P::merge}, "a range of frames is rendered to files"},
        {P::list_cameras,
         {P::serve, P::merge, P::frames},
         "it prints the scene's cameras and renders nothing"},
        {P::stmap, lens_map_exclusions(), "it writes the lens's map instead of rendering"},
        {P::stmap_inverse, lens_map_exclusions(), "it writes the lens's map instead of rendering"},
        {P::warp,
         {P::merge, P::compare, P::sweep_amount, P::region, P::no_lens, P::scene, P::list_cameras,
          P::stmap, P::stmap_inverse, P::spp, P::camera, P::texture_path, P::fps},
         "the image it warps takes the place of a render"},
        {P::warp, {P::depth, P::exr_float}, "the lens image keeps the image's pixel type"},
    };
    return rules;
}

// Settings that mean nothing without another.
struct Need {
    ParamId setting, needed;
};
// Each entry refuses its setting when the needed one was not also given.
const Need needs[] = {
    {ParamId::port, ParamId::serve},           {ParamId::bind, ParamId::serve},
    {ParamId::skip_existing, ParamId::frames}, {ParamId::progress, ParamId::frames},
    {ParamId::list_cameras, ParamId::scene},   {ParamId::texture_path, ParamId::scene},
    {ParamId::focal_35mm, ParamId::warp}};

const char* flag_of(ParamId id) {
    return parameter(id).flag;
}

void check_rules(const Settings& settings) {
    for (const Exclusion& rule : exclusions()) {
        if (!settings.was_given(rule.setting)) {
            continue;
        }
        for (ParamId other : rule.others) {
            if (settings.was_given(other)) {
                throw UsageError(std::string(flag_of(rule.setting)) + " cannot go with " +
                                 flag_of(other) + ": " + rule.why);
            }
        }
    }
    for (const Need& need : needs) {
        if (settings.was_given(need.setting) && !settings.was_given(need.needed)) {
            throw UsageError(std::string(flag_of(need.setting)) + " requires " +
                             flag_of(need.needed));
        }
    }
    // Bare file arguments are accepted only as the pieces of a merge, and a merge needs at least
    // one.
    if (!settings.merge && !settings.pieces.empty()) {
        throw UsageError("unexpected argument '" + settings.pieces.front() +
                         "' (only --merge takes files)");
    }
    if (settings.merge && settings.pieces.empty()) {
        refuse_usage("--merge", "needs the region images to assemble");
    }
    if (!settings.keys.empty() && !settings.was_given(ParamId::frames)) {
        // The first key's parameter is the one named in the message.
        refuse_usage(parameter(settings.keys.begin()->first).flag,
                     "keys over frames need --frames");
    }
}

SceneReaderLimits scene_limits_of(const Settings& settings) {
    SceneReaderLimits limits;
    // Through double so fractional sizes work: 0.5 GiB gives 0.5 x 1073741824 = 536870912 bytes.
    limits.memory_bytes = static_cast<std::uint64_t>(
        static_cast<double>(settings.scene_memory_gib) * static_cast<double>(1u << 30));
    limits.seconds = static_cast<double>(settings.scene_seconds);
    return limits;
}

// Every frame gets a file of its own; one frame may be written to a plain name.
void check_shot_output(const Settings& settings, const FrameRange& range) {
    // A run of one frame may write to a plain name; any other run, or a name with a frame pattern,
    // must pass check_frame_path.
    if (range.count() == 1 && !has_frame_pattern(settings.out)) {
        return;
    }
    check_frame_path(settings.out, range);
}

ShotPlan plan_shot(const Settings& settings) {
    ShotPlan shot;
    shot.settings = settings;
    shot.range = parse_frame_range(settings.frames);
    shot.skip_existing = settings.skip_existing;
    shot.json_progress = settings.progress == "json";
    check_shot_output(settings, shot.range);
    // The first and last frames and every key are checked now; the run checks
    // every frame before it writes any.
    frame_plan(shot, shot.range.first);
    frame_plan(shot, shot.range.last_frame());
    return shot;
}

std::string number_text(float value) {
    char text[32];
    // Four significant digits: 0.5 gives "0.5", 0.333333 gives "0.3333", 12345 gives "1.234e+04".
    std::snprintf(text, sizeof text, "%.4g", static_cast<double>(value));
    return text;
}

// A panel's label: "amount 0.5".
std::string amount_label(float amount) {
    return std::string(parameter(ParamId::amount).name) + " " + number_text(amount);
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

Sheet compare_sheet(const Settings& settings) {
    // The pinhole panel first, then the lens panel labelled with the shader and amount.
    return {{PanelPlan{false, settings.lens}, PanelPlan{true, settings.lens}},
            {"pinhole", settings.shader + ", " + amount_label(settings.lens.amount)}};
}

Sheet sweep_sheet(const Settings& settings) {
    Sheet sheet;
    for (int i = 0; i < settings.sweep.count; ++i) {
        PanelPlan panel{true, settings.lens};
        panel.lens.amount = swept_amount(settings.sweep, i);
        sheet.panels.push_back(panel);
        sheet.labels.push_back(amount_label(panel.lens.amount));
    }
    return sheet;
}

void check_sheet_size(const CanvasLayout& canvas) {
    const Region& sheet = canvas.placement.region;
    // Either side of the whole sheet, labels included, above largest_image_side is refused with
    // the panel count and size.
    if (sheet.width() > largest_image_side || sheet.height() > largest_image_side) {
        throw UsageError("the sheet of " + std::to_string(canvas.panels.size()) +
                         " panels would be " + std::to_string(sheet.width()) + "x" +
                         std::to_string(sheet.height()) + " pixels; at most " +
                         std::to_string(largest_image_side) + " a side");
    }
}

// A lone frame (or region), or a sheet of labelled panels.
void plan_panels(const Settings& settings, RenderPlan& plan) {
    // No sheet asked: one panel, through the lens unless no_lens, on a canvas of the frame and its
    // region.
    if (!settings.compare && settings.sweep.count == 0) {
        plan.panels = {PanelPlan{!settings.no_lens, settings.lens}};
        plan.canvas = frame_canvas(settings.width, settings.height, plan.region);
        return;
    }
    Sheet sheet = settings.compare ? compare_sheet(settings) : sweep_sheet(settings);
    plan.compare = settings.compare;
    plan.sweep = settings.sweep;
    plan.panels = std::move(sheet.panels);
    plan.canvas = sheet_canvas(settings.width, settings.height, sheet.labels);
    check_sheet_size(plan.canvas);
}

// A scene file's camera frames the scene unless both ends of the view were
// given; a view yet to be framed is checked once framed.
GivenView plan_view(const Settings& settings) {
    const bool keep_eye = settings.was_given(ParamId::eye);
    const bool keep_look_at = settings.was_given(ParamId::look_at);
    GivenView view{settings.camera, false, keep_eye, keep_look_at};
    // Framing happens only with a scene file and only when eye and look_at were not both given;
    // such a view has no final position yet, so only its optics are checked now.
    view.frame_scene = !settings.scene.empty() && !(keep_eye && keep_look_at);
    if (view.frame_scene) {
        check_optics(view.camera);
    } else {
        check_camera(view.camera);
    }
    return view;
}

OutputSettings asked_output(const Settings& settings) {
    OutputSettings asked;
    // exr_float forces float32 whatever depth was named.
    asked.depth = settings.exr_float ? ChannelDepth::float32 : channel_depth_named(settings.depth);
    asked.jpeg_quality = settings.jpeg_quality;
    return asked;
}

// The file, its format and depth; a region only where the file records its place.
OutputTarget plan_target(const Settings& settings, bool whole_frame) {
    const std::optional<ImageFormat> format = format_of_path(settings.out);
    // An extension with no known format passes here and is left to resolve_output.
    if (settings.exr_float && format && *format != ImageFormat::exr) {
        refuse_usage("--exr-float", "applies to an .exr only, not to " + settings.out);
    }
    const OutputTarget target = resolve_output(settings.out, asked_output(settings));
    // A part of a frame can go only to a format that records its place in the frame.
    if (!whole_frame && !records_region(target.format)) {
        refuse_usage("--region", "writes a .png or an .exr only (they record where the region "
                                 "goes in the frame, for --merge), not " +
                                     settings.out);
    }
    return target;
}

Region plan_region(const Settings& settings) {
    if (settings.region.empty()) {
        return Region{0, 0, settings.width, settings.height};
    }
    // A malformed region is reported again under the --region flag.
    try {
        return read_region(settings.region, settings.width, settings.height);
    } catch (const UsageError& problem) {
        refuse_usage("--region", problem.what());
    }
}

MapPlan plan_maps(const Settings& settings) {
    MapPlan maps;
    maps.render = make_render_plan(settings);
    maps.forward_path = settings.stmap;
    maps.inverse_path = settings.stmap_inverse;
    return maps;
}

WarpPlan plan_warp(const Settings& settings) {
    WarpPlan warp;
    warp.settings = settings;
    // With frames, the first and last frames are checked now as a shot does; without, the single
    // output path is checked and frame 1 planned.
    if (settings.was_given(ParamId::frames)) {
        warp.range = parse_frame_range(settings.frames);
        check_shot_output(settings, *warp.range);
        warp_frame(warp, warp.range->first);
        warp_frame(warp, warp.range->last_frame());
    } else {
        check_single_image_path(settings.out);
        warp_frame(warp, 1);
    }
    warp.skip_existing = settings.skip_existing;
    warp.json_progress = settings.progress == "json";
    return warp;
}

} // namespace

WarpFrame warp_frame(const WarpPlan& warp, int frame) {
    WarpFrame at;
    at.frame = frame;
    // Per-frame settings and paths apply only over a range; a single warp uses the settings and
    // paths as given.
    at.settings = warp.range ? settings_at_frame(warp.settings, frame) : warp.settings;
    const Settings& settings = at.settings;
    at.image = warp.range ? path_for_frame(settings.warp, frame) : settings.warp;
    const std::string out = warp.range ? path_for_frame(settings.out, frame) : settings.out;
    at.target = resolve_output(out, asked_output(settings));
    // 0 when not given, which lens_image_size takes as the image's own size or aspect ratio.
    at.width = settings.was_given(ParamId::width) ? settings.width : 0;
    at.height = settings.was_given(ParamId::height) ? settings.height : 0;
    at.camera_optics_given =
        settings.was_given(ParamId::focal) || settings.was_given(ParamId::aperture);
    check_camera(settings.camera);
    return at;
}

RenderPlan make_render_plan(const Settings& settings) {
    RenderPlan plan;
    plan.settings = settings;
    plan.scene_file = settings.scene;
    plan.scene_limits = scene_limits_of(settings);
    plan.width = settings.width;
    plan.height = settings.height;
    plan.region = plan_region(settings);
    // The frame is whole when the region spans the full width and height.
    plan.whole_frame = plan.region.width() == plan.width && plan.region.height() == plan.height;
    plan.samples_per_pixel = settings.samples_per_pixel;
    plan.threads = settings.threads;
    plan.ray_group = settings.ray_group;
    plan.plugin = settings.plugin;
    plan.shader = settings.shader;
    plan.target = plan_target(settings, plan.whole_frame);
    plan.quiet = settings.quiet;
    plan_panels(settings, plan);
    plan.view = plan_view(settings);
    return plan;
}

RenderPlan frame_plan(const ShotPlan& shot, int frame) {
    Settings settings = settings_at_frame(shot.settings, frame);
    settings.out = path_for_frame(settings.out, frame);
    RenderPlan plan = make_render_plan(settings);
    plan.frame = frame;
    return plan;
}

bool RenderPlan::needs_plugin() const {
    // The plugin is needed as soon as any panel looks through the lens; a pinhole-only plan loads
    // none.
    return std::any_of(panels.begin(), panels.end(),
                       [](const PanelPlan& panel) { return panel.through_lens; });
}

RenderPlan with_lens(const RenderPlan& plan, const kelmora_params& lens) {
    RenderPlan changed = plan;
    changed.settings.lens = lens;
    for (PanelPlan& panel : changed.panels) {
        panel.lens = lens;
    }
    return changed;
}

RenderPlan single_view_plan(const RenderPlan& plan, const PanelPlan& panel, int width, int height,
                            int samples_per_pixel) {
    // Reduced to one whole frame of the given size and samples: one panel, no sheet, no sweep.
    RenderPlan single = plan;
    single.width = width;
    single.height = height;
    single.region = Region{0, 0, width, height};
    single.whole_frame = true;
    single.samples_per_pixel = samples_per_pixel;
    single.panels = {panel};
    single.compare = false;
    single.sweep = AmountSweep{};
    single.canvas = frame_canvas(width, height, single.region);
    return single;
}

namespace {

ServePlan plan_serve(const Settings& settings) {
    ServePlan serve;
    serve.render = make_render_plan(settings);
    if (settings.was_given(ParamId::warp)) {
        // A preview with an image to warp plans it as a single warp, without a range, at frame 1.
        serve.warp = warp_frame(WarpPlan{settings, std::nullopt, false, false}, 1);
    }
    serve.port = settings.port;
    serve.bind = settings.bind;
    return serve;
}

} // namespace

Plan make_plan(const Settings& settings) {
    // Rules are checked before the order below, so the kind chosen depends only on which flags
    // were given, first match winning.
    check_rules(settings);
    if (settings.list_cameras) {
        return CameraListPlan{settings.scene, scene_limits_of(settings)};
    }
    if (settings.serve) {
        return plan_serve(settings);
    }
    if (settings.was_given(ParamId::warp)) {
        return plan_warp(settings);
    }
    if (settings.was_given(ParamId::stmap) || settings.was_given(ParamId::stmap_inverse)) {
        return plan_maps(settings);
    }
    if (settings.was_given(ParamId::frames)) {
        return plan_shot(settings);
    }
    if (!settings.merge) {
        check_single_image_path(settings.out);
        return make_render_plan(settings);
    }
    // A merge renders nothing, but its command line is held to the same rules.
    plan_view(settings);
    return MergePlan{settings.pieces, resolve_output(settings.out)};
}

} // namespace krender
