/*
 * Builds the pinhole camera's orthonormal basis and image-plane half-sizes from its settings,
 * along with the lens record the plug-in reads.
 */
#include "camera/camera.h"

#include <algorithm>
#include <cmath>

namespace krender {

mi_camera lens_record(const CameraSettings& settings, float width, float height) {
    mi_camera record{};
    record.focal = settings.focal;
    if (settings.fit == ImageFit::circle) {
        const float shorter = std::min(width, height);
        // The circle fit scales the aperture to the shorter side: a 1920x1080 frame with aperture
        // 36 gives 36 * 1080 / 1920 = 20.25, with aspect 1.
        record.aperture = settings.aperture * (shorter / width);
        record.aspect = 1.0f;
    } else {
        record.aperture = settings.aperture;
        record.aspect = width / height;
    }
    return record;
}

Camera::Camera(const CameraSettings& settings, int width, int height)
    : eye_(settings.eye), width_(static_cast<float>(width)), height_(static_cast<float>(height)) {
    const Vec3 forward = normalize(settings.look_at - settings.eye);
    right_ = normalize(cross(forward, settings.up));
    up_ = cross(right_, forward);
    backward_ = -forward;
    const float aspect = width_ / height_;
    half_width_ = settings.aperture / 2.0f;
    half_height_ = half_width_ / aspect;
    record_ = lens_record(settings, width_, height_);
}

} // namespace krender
