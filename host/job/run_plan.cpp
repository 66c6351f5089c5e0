/*
 * Turns parsed settings into one kind of run, and refuses a bad command line before anything is
 * loaded. make_run_plan first checks every rule between settings: file names, exclusions, needs,
 * loose arguments and keys. It then picks the run in a fixed priority: camera listing, serve, warp
 * or unwarp, maps, render, and last merge. Each planner checks only what it can check without the
 * scene, the plug-in or an image. For a range of frames, only the first and last frames are
 * resolved and checked.
 */
#include "job/run_plan.h"

#include "common/errors.h"
#include "job/frame_job.h"
#include "settings/parameters.h"
#include "shot/frame_path.h"

#include <utility>

namespace krender {

namespace {

// A setting that cannot go with others, and why.
struct Exclusion {
    // The setting whose presence switches the rule on.
    ParamId setting;
    // Giving any one of these together with `setting` is refused.
    std::vector<ParamId> others;
    // Ends the error message, after the two flags.
    const char* why;
};

// What a map of the lens has no use for: a scene, sheets, frames, an image file.
std::vector<ParamId> lens_map_exclusions() {
    using P = ParamId;
    // Shared by all three map modes, so a change here applies to each of them.
    return {P::serve,   P::merge,        P::compare,   P::sweep_amount, P::region,
            P::no_lens, P::scene,        P::frames,    P::list_cameras, P::warp,
            P::out,     P::depth,        P::exr_float, P::jpeg_quality, P::spp,
            P::camera,  P::texture_path, P::fps,       P::unwarp};
}

// What a warp or an unwarp of an image has no use for.
std::vector<ParamId> image_warp_exclusions() {
    using P = ParamId;
    // Unlike the map list, this one allows frames, out and depth, because a warp writes an image,
    // or one image per frame.
    return {P::merge,        P::compare, P::sweep_amount,  P::region,      P::no_lens, P::scene,
            P::list_cameras, P::stmap,   P::stmap_inverse, P::ffmpeg_maps, P::spp,     P::camera,
            P::texture_path, P::fps};
}

// Takes the list by value, so the caller's list is extended without the original being changed.
std::vector<ParamId> plus(std::vector<ParamId> ids, ParamId id) {
    ids.push_back(id);
    return ids;
}

const std::vector<Exclusion>& exclusions() {
    using P = ParamId;
    // Built once, on first use. Rules are checked in list order, and each only when its own
    // setting was given. So for a pair listed both ways, such as compare and sweep_amount, the
    // error names the rule that comes first.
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
        {P::ffmpeg_maps, lens_map_exclusions(), "it writes the lens's map instead of rendering"},
        {P::warp, plus(image_warp_exclusions(), P::unwarp),
         "the image it warps takes the place of a render"},
        {P::unwarp, image_warp_exclusions(),
         "the image it takes back to the plate takes the "
         "place of a render"},
        {P::overscan, {P::serve, P::compare, P::sweep_amount}, "it sizes one plate"},
        {P::plate_density, {P::serve, P::compare, P::sweep_amount}, "it sizes one plate"},
    };
    return rules;
}

// Settings that mean nothing without one of some others.
struct Need {
    // The setting that needs a companion.
    ParamId setting;
    // Any one of these being given is enough.
    std::vector<ParamId> any_of;
};

// The runs that have a plate: the maps, warps, unwarps and pinhole renders.
const std::vector<ParamId> plate_runs = {ParamId::stmap,       ParamId::stmap_inverse,
                                         ParamId::ffmpeg_maps, ParamId::warp,
                                         ParamId::unwarp,      ParamId::no_lens};

const std::vector<Need>& needs() {
    using P = ParamId;
    // A need is met by any single entry of any_of. For example, overscan given with no_lens
    // passes, but overscan given with none of plate_runs is refused.
    static const std::vector<Need> rules = {
        {P::port, {P::serve}},       {P::bind, {P::serve}},         {P::skip_existing, {P::frames}},
        {P::progress, {P::frames}},  {P::list_cameras, {P::scene}}, {P::texture_path, {P::scene}},
        {P::focal_35mm, plate_runs}, {P::overscan, plate_runs},     {P::plate_density, plate_runs}};
    return rules;
}

std::string flags_text(const std::vector<ParamId>& ids) {
    std::string text;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Joins flags as a readable list. Three ids A, B, C give "A, B or C", two give "A or B",
        // and one gives "A".
        text += (i == 0 ? "" : i + 1 == ids.size() ? " or " : ", ") + std::string(flag_of(ids[i]));
    }
    return text;
}

bool any_given(const Settings& settings, const std::vector<ParamId>& ids) {
    for (const ParamId id : ids) {
        if (settings.was_given(id)) {
            return true;
        }
    }
    return false;
}

// The files a map, warp or unwarp names must have names: an empty one (or,
// for the ffmpeg maps, a prefix that is only a folder) would write nothing,
// or files named only by their suffix.
void check_file_names(const Settings& settings) {
    // Pairs each file flag with the string it fills, so one loop checks all five.
    const std::pair<ParamId, const std::string*> files[] = {
        {ParamId::stmap, &settings.stmap},
        {ParamId::stmap_inverse, &settings.stmap_inverse},
        {ParamId::ffmpeg_maps, &settings.ffmpeg_maps},
        {ParamId::warp, &settings.warp},
        {ParamId::unwarp, &settings.unwarp}};
    for (const auto& [id, name] : files) {
        // Only refused when the flag was given, since a file flag that was not given leaves its
        // name empty.
        if (settings.was_given(id) && name->empty()) {
            refuse_usage(flag_of(id), "needs a file name");
        }
    }
    const std::string& prefix = settings.ffmpeg_maps;
    // For example, 'maps/' or 'maps\' is refused, while 'maps/lens' is accepted.
    const bool folder_only = !prefix.empty() && (prefix.back() == '/' || prefix.back() == '\\');
    if (folder_only) {
        refuse_usage(flag_of(ParamId::ffmpeg_maps),
                     "'" + prefix + "' is a folder; the prefix needs a file name in it (e.g. " +
                         prefix + "lens for lens_x.pgm and lens_y.pgm)");
    }
}

void check_rules(const Settings& settings) {
    // File names are checked first, so an empty name is reported before any conflict between
    // flags.
    check_file_names(settings);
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
    for (const Need& need : needs()) {
        if (settings.was_given(need.setting) && !any_given(settings, need.any_of)) {
            throw UsageError(std::string(flag_of(need.setting)) + " requires " +
                             flags_text(need.any_of));
        }
    }
    // Loose arguments are accepted only as merge's pieces.
    if (!settings.merge && !settings.pieces.empty()) {
        throw UsageError("unexpected argument '" + settings.pieces.front() + "' (only " +
                         flag_of(ParamId::merge) + " takes files)");
    }
    if (settings.merge && settings.pieces.empty()) {
        refuse_usage(flag_of(ParamId::merge), "needs the region images to assemble");
    }
    // The error names the flag of the first key in the map's order.
    if (!settings.keys.empty() && !settings.was_given(ParamId::frames)) {
        refuse_usage(parameter(settings.keys.begin()->first).flag,
                     "keys over frames need --frames");
    }
}

// Every frame gets a file of its own; one frame may be written to a plain name.
void check_shot_output(const Settings& settings, const FrameRange& range) {
    // A single frame without '#' may keep a plain name. Any other case must pass
    // frame_path_problem for the whole range.
    if (range.count() == 1 && !has_frame_pattern(settings.out)) {
        return;
    }
    const std::string problem = frame_path_problem(settings.out, range);
    if (!problem.empty()) {
        refuse_usage(flag_of(ParamId::out), problem);
    }
}

// A '#' in the name of a single image would be written as it is, which is
// never what was meant.
void check_single_image(const std::string& out) {
    if (has_frame_pattern(out)) {
        refuse_usage(flag_of(ParamId::out), "'" + out + "' has '#' for a frame number, but no " +
                                                std::string(flag_of(ParamId::frames)) +
                                                " was given");
    }
}

FrameSeries frame_series(const Settings& settings) {
    FrameSeries series;
    if (settings.was_given(ParamId::frames)) {
        series.range = parse_frame_range(settings.frames);
        check_shot_output(settings, *series.range);
    } else {
        check_single_image(settings.out);
    }
    series.skip_existing = settings.skip_existing;
    // Any progress value other than "json" leaves JSON progress off.
    series.json_progress = settings.progress == "json";
    return series;
}

// The first and last frames and every key are checked now; the run resolves
// every frame before it writes any.
void check_frames(const Settings& settings, const FrameSeries& series,
                  void (*check)(const Settings& at_frame)) {
    // Without a range, the settings are checked once, as given.
    if (!series.range) {
        check(settings);
        return;
    }
    // Only the two ends of the range are checked. For a range from 1 to 100, frames 1 and 100 are
    // checked, each with its keys applied and its own output name.
    for (const int frame : {series.range->first, series.range->last_frame()}) {
        Settings at_frame = settings_at_frame(settings, frame);
        // Each end is checked with the file name that frame will actually be written to.
        at_frame.out = path_for_frame(at_frame.out, frame);
        check(at_frame);
    }
}

void check_warp_settings(const Settings& settings) {
    // Called only for the checks output_of makes. Its result is not kept.
    output_of(settings, settings.out);
    check_camera(settings.camera);
}

RenderRun plan_render(const Settings& settings) {
    // frame_series runs first, because check_frames needs the range it parses.
    const RenderRun run{settings, frame_series(settings)};
    check_frames(settings, run.frames, check_render_settings);
    return run;
}

WarpRun plan_warp(const Settings& settings) {
    const WarpRun run{settings, frame_series(settings)};
    check_frames(settings, run.frames, check_warp_settings);
    return run;
}

MapRun plan_maps(const Settings& settings) {
    // Checked once, with no range, because every map mode's exclusions refuse frames.
    check_render_settings(settings);
    return MapRun{settings};
}

ServeRun plan_serve(const Settings& settings) {
    check_render_settings(settings);
    // A serve of a warp also gets the warp checks, since the preview shows the warped image.
    if (settings.was_given(ParamId::warp)) {
        check_warp_settings(settings);
    }
    return ServeRun{settings, settings.port, settings.bind};
}

} // namespace

SceneReaderLimits scene_limits_of(const Settings& settings) {
    SceneReaderLimits limits;
    // GiB are converted to bytes. For example, 1.5 gives 1.5 × 2^30 = 1610612736. The conversion
    // to an integer drops any fraction.
    limits.memory_bytes = static_cast<std::uint64_t>(
        static_cast<double>(settings.scene_memory_gib) * static_cast<double>(1u << 30));
    limits.seconds = static_cast<double>(settings.scene_seconds);
    return limits;
}

RunPlan make_run_plan(const Settings& settings) {
    // Rules between settings are checked before any mode is chosen, so each planner below can rely
    // on them.
    check_rules(settings);
    // The order of these tests decides the run where the rules allow two modes together. For
    // example, serve given with warp becomes a serve run, which plan_serve then checks as a warp
    // too.
    if (settings.list_cameras) {
        return CameraListRun{settings.scene, scene_limits_of(settings)};
    }
    if (settings.serve) {
        return plan_serve(settings);
    }
    if (settings.was_given(ParamId::warp) || settings.was_given(ParamId::unwarp)) {
        return plan_warp(settings);
    }
    if (any_given(settings, {ParamId::stmap, ParamId::stmap_inverse, ParamId::ffmpeg_maps})) {
        return plan_maps(settings);
    }
    if (!settings.merge) {
        return plan_render(settings);
    }
    // A merge renders nothing, but its command line is held to the same rules.
    check_render_settings(settings);
    // The output is resolved now, so a bad output path is refused before any piece is read.
    return MergeRun{settings.pieces, resolve_output(settings.out)};
}

} // namespace krender
