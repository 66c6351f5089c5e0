// Where the camera goes when a scene file is rendered without a view.
#ifndef KELMORA_RENDER_CAMERA_FRAMING_H
#define KELMORA_RENDER_CAMERA_FRAMING_H

#include "camera/camera.h"
#include "scene/scene.h"

namespace krender {

// The camera as given, and whether to place it around the loaded scene.
struct GivenView {
    CameraSettings camera;
    bool frame_scene = false;
    // Given on the command line: the framing keeps them.
    bool keep_eye = false;
    bool keep_look_at = false;
};

struct Bounds {
    Vec3 low, high;
};

// The box around every vertex; expects a scene with at least one vertex.
Bounds scene_bounds(const Scene& scene);

// Looks at the middle of the bounds (unless look_at was given) from in front,
// above and to the right (a three-quarter view), just far enough back (unless the
// eye was given) for every corner of the bounds to lie inside a frame of
// this aspect ratio. Leaves the up vector and the optics as they are.
CameraSettings frame_bounds(CameraSettings settings, const Bounds& bounds, float aspect,
                            bool eye_given, bool look_at_given);

// The view's camera, framing the scene for a width x height frame when the
// view says so. Throws std::runtime_error when the framed view makes no
// camera.
CameraSettings place_camera(const GivenView& view, const Scene& scene, int width, int height);

} // namespace krender

#endif
