/*
 * Turns a scene file's cameras into the renderer's CameraSettings: it lists them, picks one by
 * name, and poses one at a time through the scene's node transforms. Every refusal goes through
 * refuse_usage under the camera parameter's flag. camera_settings_at checks in turn the field of
 * view, the transform, the placed directions and finally check_camera, refusing at the first check
 * that fails.
 */
#include "scene/scene_cameras.h"

#include "common/errors.h"
#include "scene/scene_at_time.h"
#include "settings/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace krender {

namespace {

const double pi = 3.14159265358979323846;

bool usable_fov(float fov) {
    return fov > 0.0f && fov < static_cast<float>(pi); // false for NaN
}

std::string degrees_text(float radians) {
    char text[32];
    // E.g. 0.857 radians prints as 49.1.
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(radians) * 180.0 / pi);
    return text;
}

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

[[noreturn]] void refuse_camera(const SceneCamera& camera, const std::string& why) {
    refuse_usage(flag_of(ParamId::camera),
                 "scene camera " + quoted(camera.name) + " cannot be used: " + why);
}

std::string fov_problem(float fov) {
    // Only reached for an unusable fov. Exactly 0 gets its own message; negative, NaN and 180° or
    // more share the other.
    if (fov == 0.0f) {
        return "its horizontal field of view is 0 (an orthographic camera, or a file that "
               "gives no aspect ratio)";
    }
    return "its horizontal field of view is not within 0 and 180 degrees";
}

bool is_finite(const Matrix4& m) {
    // Reads the 4×4 array as 16 contiguous floats.
    return std::all_of(&m.m[0][0], &m.m[0][0] + 16, [](float v) { return std::isfinite(v); });
}

Matrix4 camera_transform(const Scene& scene, const SceneCamera& camera, double seconds) {
    // A camera with no node takes the default-constructed matrix and is not animated, so its time
    // is never checked.
    if (camera.node < 0) {
        return {};
    }
    if (!std::isfinite(seconds)) {
        refuse_camera(camera, "the time is not a finite number");
    }
    // Computes every node's transform just to take this one.
    return node_transforms_at(scene.animation, seconds)[static_cast<std::size_t>(camera.node)];
}

bool is_nothing(Vec3 v) {
    const float size = length(v);
    return !(size > 0.0f) || !std::isfinite(size);
}

float largest_coordinate(Vec3 v) {
    return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

} // namespace

std::vector<std::string> camera_list(const Scene& scene) {
    std::vector<std::string> lines;
    for (const SceneCamera& camera : scene.cameras) {
        const std::string fov = usable_fov(camera.horizontal_fov)
                                    ? degrees_text(camera.horizontal_fov) + " degrees wide"
                                    : std::string("no usable field of view");
        lines.push_back(camera.name + "\t" + fov);
    }
    return lines;
}

const SceneCamera& find_camera(const Scene& scene, const std::string& name) {
    for (const SceneCamera& camera : scene.cameras) {
        if (camera.name == name) {
            return camera;
        }
    }
    if (scene.cameras.empty()) {
        refuse_usage(flag_of(ParamId::camera),
                     "the scene has no camera " + quoted(name) + "; it has none");
    }
    std::string names;
    for (const SceneCamera& camera : scene.cameras) {
        // Builds e.g. "A", "B" for cameras named A and B.
        names += (names.empty() ? "" : ", ") + quoted(camera.name);
    }
    refuse_usage(flag_of(ParamId::camera),
                 "the scene has no camera " + quoted(name) + "; its cameras are " + names);
}

CameraSettings camera_settings_at(const Scene& scene, const SceneCamera& camera, double seconds) {
    if (!usable_fov(camera.horizontal_fov)) {
        refuse_camera(camera, fov_problem(camera.horizontal_fov));
    }
    const Matrix4 world = camera_transform(scene, camera, seconds);
    if (!is_finite(world)) {
        refuse_camera(camera, "its transform is not finite");
    }
    const Vec3 eye = transform_point(world, camera.position);
    const Vec3 forward = transform_direction(world, camera.forward);
    const Vec3 up = transform_direction(world, camera.up);
    if (!is_finite(eye) || is_nothing(forward) || is_nothing(up)) {
        refuse_camera(camera, "its transform scales it to nothing, or its directions are zero");
    }
    const Vec3 view = normalize(forward);
    // view is of unit length, so this asks that the sine of the angle between up and view exceed
    // 1e-6. An up along or against the view leaves no sideways direction.
    if (!(length(cross(view, up)) > 1e-6f * length(up))) {
        refuse_camera(camera, "its up direction is along its view direction");
    }
    CameraSettings settings;
    settings.eye = eye;
    // E.g. an eye at (0, 0, 500) puts look_at 500 units ahead; an eye at (0.2, 0, 0) puts it 1
    // unit ahead.
    settings.look_at = eye + view * std::max(1.0f, largest_coordinate(eye));
    // up is passed as placed, without normalizing.
    settings.up = up;
    settings.focal = 1.0f;
    // For a 90° field of view, 2·tan(45°) = 2.
    settings.aperture = 2.0f * std::tan(camera.horizontal_fov / 2.0f);
    try {
        check_camera(settings);
    } catch (const UsageError& problem) {
        refuse_camera(camera, "it makes no view here (" + std::string(problem.what()) + ")");
    }
    return settings;
}

} // namespace krender
