#include "camera/camera.h"

#include "common/errors.h"

#include <algorithm>
#include <cmath>

namespace krender {

namespace {

bool is_zero(Vec3 v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// The lens reads an image position as the image-plane point over half the
// record's aperture, its height multiplied by the record's aspect. For the
// circle, one unit in both directions is the shorter half-side.
mi_camera lens_record(const CameraSettings& settings, float width, float height) {
    mi_camera record{};
    record.focal = settings.focal;
    if (settings.fit == ImageFit::circle) {
        const float shorter = std::min(width, height);
        record.aperture = settings.aperture * (shorter / width);
        record.aspect = 1.0f;
    } else {
        record.aperture = settings.aperture;
        record.aspect = width / height;
    }
    return record;
}

} // namespace

void check_optics(const CameraSettings& settings) {
    if (!is_finite(settings.eye) || !is_finite(settings.look_at) || !is_finite(settings.up)) {
        throw UsageError("--eye, --look-at and --up must be finite");
    }
    if (!(settings.focal > 0.0f) || !std::isfinite(settings.focal)) {
        throw UsageError("--focal must be a positive finite number");
    }
    if (!(settings.aperture > 0.0f) || !std::isfinite(settings.aperture)) {
        throw UsageError("--aperture must be a positive finite number");
    }
}

void check_camera(const CameraSettings& settings) {
    check_optics(settings);
    const Vec3 view = settings.look_at - settings.eye;
    if (is_zero(view)) {
        throw UsageError("--look-at must differ from --eye");
    }
    // Parallel (or zero) up vectors leave the camera's roll undefined.
    const Vec3 side = cross(normalize(view), settings.up);
    if (!(length(side) > 1e-6f * length(settings.up))) {
        throw UsageError("--up must not be zero or parallel to the view direction");
    }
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
