// A pinhole camera in world space (the host's internal space). Camera space
// has the same origin as world space translated to the eye, x to the right,
// y up, and looks down -z.
#ifndef KELMORA_RENDER_CAMERA_CAMERA_H
#define KELMORA_RENDER_CAMERA_CAMERA_H

#include "common/vec3.h"
#include "host_api.h"
#include "settings/camera_settings.h"

namespace krender {

// The record the lens reads for a frame of width x height (any unit): the
// plug-in takes an image position as the image-plane point over half the
// record's aperture, its height multiplied by the record's aspect. Fitted to
// the circle, one unit in both directions is the shorter half-side.
mi_camera lens_record(const CameraSettings& settings, float width, float height);

class Camera {
  public:
    // Expects settings that passed check_camera() and a positive size.
    Camera(const CameraSettings& settings, int width, int height);

    Vec3 eye() const { return eye_; }

    // The record the lens reads. Fitted to the ellipse, |sx| = 1 on the
    // frame's left and right edges and |sy| = 1 on its top and bottom edges;
    // fitted to the circle, both are 1 at the frame's shorter half-side.
    // The rays the camera shoots are the same either way.
    const mi_camera& record() const { return record_; }

    // Unit world-space direction through a point of the frame in raster
    // coordinates (0,0 is the top-left corner, width,height the bottom-right).
    Vec3 eye_direction(float raster_x, float raster_y) const {
        // Frame coordinates run from -1 to 1 across the width and the height.
        const float frame_x = 2.0f * raster_x / width_ - 1.0f;
        const float frame_y = 1.0f - 2.0f * raster_y / height_;
        const Vec3 on_image_plane{frame_x * half_width_, frame_y * half_height_, -record_.focal};
        return camera_to_world(normalize(on_image_plane));
    }

    // Half the image plane's width and height: the frame's edges, at the
    // focal distance, whatever the fit.
    float half_width() const { return half_width_; }
    float half_height() const { return half_height_; }

    // Rotations only: directions, not points. Inline: the plug-in asks for
    // two of them on every eye ray.
    Vec3 world_to_camera(Vec3 world) const {
        return {dot(world, right_), dot(world, up_), dot(world, backward_)};
    }
    Vec3 camera_to_world(Vec3 camera) const {
        return right_ * camera.x + up_ * camera.y + backward_ * camera.z;
    }

  private:
    Vec3 eye_;
    Vec3 right_;    // camera +x in world space
    Vec3 up_;       // camera +y in world space
    Vec3 backward_; // camera +z in world space (the view looks down -z)
    float width_;
    float height_;
    float half_width_; // of the image plane
    float half_height_;
    mi_camera record_;
};

} // namespace krender

#endif
