// The camera as the settings give it: where it stands and looks, its
// optics, and what the lens takes as the image's edge.
#ifndef KELMORA_RENDER_SETTINGS_CAMERA_SETTINGS_H
#define KELMORA_RENDER_SETTINGS_CAMERA_SETTINGS_H

#include "common/vec3.h"

namespace krender {

// What the lens takes as the edge of the image: the ellipse inscribed in the
// frame (|sx| = 1 on the left and right edges, |sy| = 1 on the top and
// bottom), or the circle inscribed in it (both measured in the frame's
// shorter half-side).
enum class ImageFit { ellipse, circle };

struct CameraSettings {
    Vec3 eye{0.0f, 1.6f, 7.0f};
    Vec3 look_at{0.0f, 1.4f, -4.0f};
    Vec3 up{0.0f, 1.0f, 0.0f};
    float focal = 1.0f;    // distance from the eye to the image plane
    float aperture = 3.0f; // width of the image plane at that distance
    ImageFit fit = ImageFit::ellipse;
};

// Throws UsageError saying what is wrong when the settings make no camera.
void check_camera(const CameraSettings& settings);

// The checks of check_camera() that do not depend on where the camera looks
// from and to, for a view yet to be framed.
void check_optics(const CameraSettings& settings);

} // namespace krender

#endif
