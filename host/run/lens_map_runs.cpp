/*
 * Carries the lens plug-in's shader into two runs that render no scene: writing the forward and
 * inverse STMaps, and warping an existing image, or each frame of a range, through the lens. Each
 * run loads the plug-in once, then builds requests that pair its shader with the plan's lens
 * parameters, camera and size, hands them to the map or warp code, and prints one summary line for
 * each file written. A warp request also carries a record callback, so each output records the
 * focal length and aperture the warp actually used. A single WarpMaps is shared by every frame of
 * a warp run.
 */
#include "run/lens_map_runs.h"

#include "lens_map/forward_map.h"
#include "lens_map/inverse_map.h"
#include "lens_map/map_file.h"
#include "lens_map/plate_warp.h"
#include "plugin/lens_plugin.h"
#include "run/recorded_settings.h"
#include "run/summary.h"
#include "shot/frame_path.h"
#include "shot/shot_progress.h"
#include "shot/skip_existing.h"

#include <cstdio>

namespace krender {

namespace {

// The same loaded shader serves every call; only the lens parameters are copied in.
LensCall lens_call(const LensPlugin& plugin, const kelmora_params& lens) {
    LensCall call;
    call.shader = plugin.shader;
    call.params = lens;
    return call;
}

// The mode tells lens_map_settings_of which map this request writes, so the forward and inverse
// files record different settings. The frame number in the facts is 0, the value
// warp_frame_to_file also uses outside a frame range.
MapRequest map_request(const MapPlan& plan, const LensPlugin& plugin, ParamId mode,
                       const std::string& path) {
    const RenderPlan& render = plan.render;
    MapRequest request;
    request.lens = lens_call(plugin, render.settings.lens);
    request.camera = render.settings.camera;
    request.width = render.width;
    request.height = render.height;
    request.path = path;
    request.threads = render.threads;
    const LensMapFacts facts{mode,           path, request.camera, render.width, render.height,
                             plugin.version, 0};
    request.settings = lens_map_settings_of(render.settings, facts);
    return request;
}

} // namespace

void write_lens_maps(const MapPlan& plan) {
    const LensPlugin plugin = load_lens_plugin(plan.render.plugin, plan.render.shader);
    const MapRequest forward = map_request(plan, plugin, ParamId::stmap, plan.forward_path);
    const MapRequest inverse = map_request(plan, plugin, ParamId::stmap_inverse, plan.inverse_path);
    // An empty path means that map was not asked for. Both requests are checked before either map
    // is computed, so a bad inverse path refuses the run before the forward file is written.
    for (const MapRequest* request : {&forward, &inverse}) {
        if (!request->path.empty()) {
            check_map_request(*request);
        }
    }
    if (!forward.path.empty()) {
        const MapSummary summary = write_forward_map(forward);
        std::puts(forward_map_summary(summary, forward.path).c_str());
    }
    if (!inverse.path.empty()) {
        const InverseMapSummary summary = write_inverse_map(inverse);
        std::puts(inverse_map_summary(summary, inverse.path).c_str());
    }
}

namespace {

// Warps one frame's image, recording the optics it was warped with.
WarpSummary warp_frame_to_file(const WarpFrame& frame, const LensPlugin& plugin, bool in_range,
                               WarpMaps& maps) {
    const Settings& settings = frame.settings;
    WarpRequest request = warp_request_of(frame);
    request.lens = lens_call(plugin, settings.lens);
    request.out = frame.target.path;
    request.threads = settings.threads;
    request.maps = &maps;
    // The record callback takes the warp's summary, so the recorded focal length, aperture and
    // size are the ones the warp used, not those of settings.camera or the frame. It captures by
    // reference, so it is only valid during the warp_plate call below.
    request.record = [&](const WarpSummary& summary) {
        CameraSettings optics = settings.camera;
        optics.focal = summary.focal;
        optics.aperture = summary.aperture;
        const LensMapFacts facts{ParamId::warp,
                                 frame.image,
                                 optics,
                                 summary.width,
                                 summary.height,
                                 plugin.version,
                                 in_range ? frame.frame : 0};
        return lens_map_settings_of(settings, facts);
    };
    return warp_plate(request);
}

} // namespace

WarpRequest warp_request_of(const WarpFrame& frame) {
    WarpRequest request;
    request.camera = frame.settings.camera;
    request.camera_optics_given = frame.camera_optics_given;
    request.focal_35mm = static_cast<double>(frame.settings.focal_35mm);
    request.image = frame.image;
    request.width = frame.width;
    request.height = frame.height;
    return request;
}

void warp_to_files(const WarpPlan& plan) {
    const LensPlugin plugin = load_lens_plugin(plan.settings.plugin, plan.settings.shader);
    // Lives across the whole run and is handed to each request by pointer, so every frame's warp
    // sees the maps that earlier frames left in it.
    WarpMaps maps;
    if (!plan.range) {
        // Without a range, the plan's single frame is asked for as frame 1.
        const WarpFrame frame = warp_frame(plan, 1);
        const WarpSummary summary = warp_frame_to_file(frame, plugin, false, maps);
        std::puts(warp_summary(summary, frame.image, frame.target.path).c_str());
        return;
    }
    const FrameRange& range = *plan.range;
    // Splits the range's indexes into those to skip and those to warp, by the output pattern and
    // skip_existing.
    const FrameWork work = frames_to_render(range, plan.settings.out, plan.skip_existing);
    ShotProgressJson json(stderr, range);
    for (const int index : work.skip) {
        if (plan.json_progress) {
            json.frame_skipped(index, path_for_frame(plan.settings.out, range.frame_at(index)));
        }
    }
    // An index is a position in the range; frame_at turns it into the frame number used for the
    // image and the output path.
    for (const int index : work.render) {
        const WarpFrame frame = warp_frame(plan, range.frame_at(index));
        if (plan.json_progress) {
            json.frame_started(index);
        }
        const WarpSummary summary = warp_frame_to_file(frame, plugin, true, maps);
        if (plan.json_progress) {
            // A warp traces no rays, so the rate reported here is 0.
            json.frame_finished(frame.target.path, 0.0);
        }
        std::puts(warp_summary(summary, frame.image, frame.target.path).c_str());
    }
    if (plan.json_progress) {
        json.shot_finished();
    }
}

} // namespace krender
