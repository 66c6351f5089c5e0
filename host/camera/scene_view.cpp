/*
 * Turns a scene file's camera into the run's settings. A frame's scene time comes from --fps or
 * else the file's rate. with_scene_camera copies the camera's view into every view setting the
 * command line did not give, marks all of them as given, and sizes the frame from the camera's
 * aspect ratio.
 */
#include "camera/scene_view.h"

#include "common/region.h"
#include "scene/scene_at_time.h"
#include "scene/scene_cameras.h"

#include <algorithm>
#include <cmath>

namespace krender {

namespace {

// A side worked out from the other and the aspect ratio, within the sizes a
// frame may have.
int side_for(double other_side, double ratio) {
    // Rounded, then clamped to 1..largest_image_side: a width of 1920 at aspect 16/9 gives a
    // height of round(1920 * 0.5625) = 1080.
    const double side = std::round(other_side * ratio);
    return static_cast<int>(std::clamp(side, 1.0, static_cast<double>(largest_image_side)));
}

void take_aspect(Settings& settings, float aspect) {
    // A zero, negative, NaN or infinite aspect leaves the size alone; the negated comparison is
    // what catches NaN.
    if (!(aspect > 0.0f) || !std::isfinite(aspect)) {
        return;
    }
    // The height follows the width unless the height was given; the width follows only when the
    // height was given and the width was not, so giving both means no change.
    if (!settings.was_given(ParamId::height)) {
        settings.height = side_for(settings.width, 1.0 / static_cast<double>(aspect));
    } else if (!settings.was_given(ParamId::width)) {
        settings.width = side_for(settings.height, static_cast<double>(aspect));
    }
}

void mark_given(Settings& settings, ParamId id) {
    settings.given.set(static_cast<std::size_t>(id));
}

} // namespace

double scene_seconds(const Settings& settings, const Scene& scene, int frame) {
    const double fps =
        settings.fps > 0.0f ? static_cast<double>(settings.fps) : scene.animation.frames_per_second;
    return frame_seconds(frame, fps);
}

Settings with_scene_camera(const Settings& settings, const Scene& scene, double seconds) {
    if (scene.cameras.empty() && settings.camera_name.empty()) {
        return settings;
    }
    const SceneCamera& camera = settings.camera_name.empty()
                                    ? scene.cameras.front()
                                    : find_camera(scene, settings.camera_name);
    const CameraSettings placed = camera_settings_at(scene, camera, seconds);
    Settings viewed = settings;
    CameraSettings& view = viewed.camera;
    // Each taken flag is read from the incoming settings before any marking, so it records which
    // values came from the flags.
    const struct {
        ParamId id;
        bool taken;
    } parts[] = {{ParamId::eye, !settings.was_given(ParamId::eye)},
                 {ParamId::look_at, !settings.was_given(ParamId::look_at)},
                 {ParamId::up, !settings.was_given(ParamId::up)},
                 {ParamId::focal, !settings.was_given(ParamId::focal)},
                 {ParamId::aperture, !settings.was_given(ParamId::aperture)}};
    view.eye = parts[0].taken ? placed.eye : view.eye;
    view.look_at = parts[1].taken ? placed.look_at : view.look_at;
    view.up = parts[2].taken ? placed.up : view.up;
    view.focal = parts[3].taken ? placed.focal : view.focal;
    view.aperture = parts[4].taken ? placed.aperture : view.aperture;
    // The scene camera's view is a given one: it is not framed around the scene.
    for (const auto& part : parts) {
        mark_given(viewed, part.id);
    }
    viewed.camera_name = camera.name;
    mark_given(viewed, ParamId::camera);
    take_aspect(viewed, camera.aspect);
    return viewed;
}

} // namespace krender
