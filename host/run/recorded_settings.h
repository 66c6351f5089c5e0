// The settings a rendered image records: everything that decides its pixels,
// and the command line that renders them again. What does not change a pixel
// (the output path, threads, progress, the plug-in's folder) stays out, as
// does the region, which the file records as its place in the frame; so
// every piece of a frame records the same settings as a one-piece render.
#ifndef KELMORA_RENDER_RUN_RECORDED_SETTINGS_H
#define KELMORA_RENDER_RUN_RECORDED_SETTINGS_H

#include "camera/camera.h"
#include "image/settings.h"
#include "plan/plan.h"

#include <cstdint>
#include <string>

namespace krender {

// What a render learns on the way that decides its pixels.
struct RenderFacts {
    CameraSettings camera;      // as placed, after any framing
    int32_t plugin_version = 0; // when a panel goes through the lens
    std::string scene_sha256;   // when the scene is a file
};

// In this order: renderer, plugin, shader, plugin_version (when the lens is
// used), scene ("(built-in)" or the file as given) and scene_sha256, width, height, spp, eye,
// look_at, up, focal, aperture, then the lens: amount (or sweep_amount and panel_amounts), scale_x,
// scale_y, scale_z, clip_outside, or lens "none"; compare for a side-by-side sheet; last, command.
ImageSettings recorded_settings_of(const RenderPlan& plan, const RenderFacts& facts);

// The value of the "command" setting that recorded_settings_of() ends with.
std::string recorded_command(const ImageSettings& settings);

// "kelmora-render" and the flag of each setting that has one, with its value,
// quoted for a POSIX shell where it needs to be.
std::string command_for(const ImageSettings& settings);

} // namespace krender

#endif
