// The settings a rendered image records: everything that decides its pixels,
// and the command line that renders them again. What does not change a pixel
// (the output path, threads, progress, the plug-in's folder) stays out, as
// does the region, which the file records as its place in the frame; so
// every piece of a frame records the same settings as a one-piece render.
#ifndef KELMORA_RENDER_JOB_RECORDED_SETTINGS_H
#define KELMORA_RENDER_JOB_RECORDED_SETTINGS_H

#include "image/settings.h"
#include "render/render_image.h"
#include "settings/settings.h"

#include <cstdint>
#include <string>

namespace krender {

// What the inputs of a render reveal that decides its pixels.
struct RenderFacts {
    int32_t plugin_version = 0; // when a panel goes through the lens
    std::string scene_sha256;   // when the scene is a file
};

// In this order: renderer, plugin, shader, plugin_version (when the lens is
// used), scene ("(built-in)" or the file as given) and scene_sha256, width, height, spp, eye,
// look_at, up, focal, aperture, then the lens: amount (or sweep_amount and panel_amounts), scale_x,
// scale_y, scale_z, clip_outside, or lens "none"; compare for a side-by-side sheet; last, command.
// `settings` are the frame's (keys applied), `render` what they resolved to.
ImageSettings recorded_settings_of(const Settings& settings, const FrameRender& render, int frame,
                                   const RenderFacts& facts);

// What a lens map, or an image warped through the lens, learns on the way.
struct LensMapFacts {
    ParamId mode = ParamId::stmap; // stmap, stmap_inverse or warp
    std::string mode_value;        // the map's file, or the image warped
    CameraSettings optics;         // the camera as used
    int width = 0, height = 0;
    int32_t plugin_version = 0;
    int frame = 0; // of a range of frames; 0: none
};

// In this order: renderer, plugin, shader, plugin_version, frame (of a
// range), width, height, focal, aperture, amount, scale_x, scale_y, scale_z,
// clip_outside, fit (when circle), then the mode's own setting and command.
ImageSettings lens_map_settings_of(const Settings& settings, const LensMapFacts& facts);

// Adds what the plate of a map, warp or pinhole plate render is: overscan
// and plate_density (as resolved, so that the command makes the same plate),
// plate_width, plate_height and plate_aperture; the command made again.
void add_plate_settings(ImageSettings& recorded, double overscan, double density, int width,
                        int height, float aperture);

// The value of the "command" setting that recorded_settings_of() ends with.
std::string recorded_command(const ImageSettings& settings);

// "kelmora-render" and the flag of each setting that has one, with its value,
// quoted for a POSIX shell where it needs to be.
std::string command_for(const ImageSettings& settings);

} // namespace krender

#endif
