/*
 * Checks camera settings for a usable view and throws UsageError whose text names the flags at
 * fault through flag_of. check_optics covers the finiteness of the three vectors and a positive
 * finite focal and aperture. check_camera runs those checks first, then refuses a zero view
 * direction and an up vector that is zero or too close to parallel with it.
 */
#include "settings/camera_settings.h"

#include "common/errors.h"
#include "settings/parameters.h"

#include <cmath>
#include <string>

namespace krender {

namespace {

bool is_zero(Vec3 v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

} // namespace

void check_optics(const CameraSettings& settings) {
    if (!is_finite(settings.eye) || !is_finite(settings.look_at) || !is_finite(settings.up)) {
        throw UsageError(std::string(flag_of(ParamId::eye)) + ", " +
                         std::string(flag_of(ParamId::look_at)) + " and " +
                         std::string(flag_of(ParamId::up)) + " must be finite");
    }
    // The negated comparison also refuses NaN, which fails every comparison.
    if (!(settings.focal > 0.0f) || !std::isfinite(settings.focal)) {
        throw UsageError(std::string(flag_of(ParamId::focal)) +
                         " must be a positive finite number");
    }
    if (!(settings.aperture > 0.0f) || !std::isfinite(settings.aperture)) {
        throw UsageError(std::string(flag_of(ParamId::aperture)) +
                         " must be a positive finite number");
    }
}

void check_camera(const CameraSettings& settings) {
    check_optics(settings);
    const Vec3 view = settings.look_at - settings.eye;
    // This check must come before the normalize below, which has no direction to give a zero
    // vector.
    if (is_zero(view)) {
        throw UsageError(std::string(flag_of(ParamId::look_at)) + " must differ from " +
                         std::string(flag_of(ParamId::eye)));
    }
    // Parallel (or zero) up vectors leave the camera's roll undefined.
    const Vec3 side = cross(normalize(view), settings.up);
    // With a unit view, |side| = |up| sin θ, so this asks for sin θ above 1e-6 whatever up's
    // length; the negated form also refuses NaN.
    if (!(length(side) > 1e-6f * length(settings.up))) {
        throw UsageError(std::string(flag_of(ParamId::up)) +
                         " must not be zero or parallel to the view direction");
    }
}

} // namespace krender
