#include "render/host_state.h"

#include <cmath>

namespace krender {

namespace {

mi_boolean no_colour(mi_color& result) {
    result = {0.0f, 0.0f, 0.0f, 0.0f};
    return 0;
}

// Whether a traceable direction has a length: its squared components,
// added in double as unit_along() adds them, are then never zero.
bool has_length(Vec3 direction) {
    return direction.x != 0.0f || direction.y != 0.0f || direction.z != 0.0f;
}

} // namespace

Vec3 unit_along(Vec3 direction) {
    const auto x = static_cast<double>(direction.x);
    const auto y = static_cast<double>(direction.y);
    const auto z = static_cast<double>(direction.z);
    const double norm = std::sqrt(x * x + y * y + z * z);
    return {static_cast<float>(x / norm), static_cast<float>(y / norm),
            static_cast<float>(z / norm)};
}

mi_boolean trace_eye(HostState& state, const mi_vector& origin, const mi_vector& direction,
                     mi_color& result) {
    const Vec3 from = to_vec3(origin);
    const Vec3 along = to_vec3(direction);
    // Embree asserts on invalid rays and aborts the process: filter first.
    if (!is_traceable(from) || !is_traceable(along) || !has_length(along)) {
        ++state.tally->untraceable;
        state.untraceable = true;
        return no_colour(result);
    }
    const Vec3 colour =
        state.deferred != nullptr
            ? state.deferred->shade_later(from, along)
            : state.shading->shade(from, unit_along(along), *state.random, state.tally->rays_cast);
    result = {colour.x, colour.y, colour.z, 1.0f};
    return 1;
}

} // namespace krender
