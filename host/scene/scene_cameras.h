// The cameras a scene file holds, as the renderer's camera: listed, picked
// by name, and placed at a time by the scene's animation.
#ifndef KELMORA_RENDER_SCENE_SCENE_CAMERAS_H
#define KELMORA_RENDER_SCENE_SCENE_CAMERAS_H

#include "scene/scene.h"
#include "settings/camera_settings.h"

#include <string>
#include <vector>

namespace krender {

// One line per camera, in the file's order: its name, a tab, and its
// horizontal field of view ("49.1 degrees wide", or "no usable field of
// view").
std::vector<std::string> camera_list(const Scene& scene);

// The first camera of that name. Throws UsageError ("--camera: ...") naming
// the missing camera and listing those the scene has.
const SceneCamera& find_camera(const Scene& scene, const std::string& name);

// Where the camera is at `seconds`: the eye at its position, looking along
// its view direction, both placed by its node's transforms at that time.
// Only the view's direction shapes the picture: look_at is the eye plus
// that direction at a distance of 1, or of the eye's largest coordinate
// where that is larger, so that it stays apart from the eye in single
// precision. focal is 1 and aperture 2 tan(fov / 2): the image plane's
// width at the focal distance. Throws UsageError ("--camera: ...") for a
// camera that makes no picture: a field of view that is not within
// 0..180 degrees, a transform that is not finite or scales the camera to
// nothing, or an up direction along the view.
CameraSettings camera_settings_at(const Scene& scene, const SceneCamera& camera, double seconds);

} // namespace krender

#endif
