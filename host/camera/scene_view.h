// The view a scene file's own camera gives: the renderer renders from the
// file's first camera (or the one --camera names) when it has any, placed at
// the frame's time, and the camera flags given override its own values.
#ifndef KELMORA_RENDER_CAMERA_SCENE_VIEW_H
#define KELMORA_RENDER_CAMERA_SCENE_VIEW_H

#include "scene/scene.h"
#include "settings/settings.h"

namespace krender {

// The scene's time of a frame, in seconds: (frame - 1) / fps, with --fps or
// else the file's own rate.
double scene_seconds(const Settings& settings, const Scene& scene, int frame);

// The settings with the scene camera's eye, look-at, up, focal and aperture
// wherever the flags did not give them, its name as the camera, and the
// frame's height (or width, when only the height was given) from its aspect
// ratio. Settings for a scene without cameras come back as they were, unless
// they name a camera: then UsageError says the file has none of that name.
Settings with_scene_camera(const Settings& settings, const Scene& scene, double seconds);

} // namespace krender

#endif
