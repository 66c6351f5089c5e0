/*
 * Converts between raster and s,t coordinates and, for one camera, finds where a lens ray lands on
 * the plate. The constructor fills the host state once with the camera record, the tally, the eye
 * position and a DirectionRecorder as its deferred shading. Each plate_point call then sets only
 * the ray's direction, clears the recorder, calls the plug-in's shader and projects the recorded
 * bent direction through a pinhole onto the plate. The state changes on every call, so one probe
 * serves one thread at a time.
 */
#include "lens_map/lens_probe.h"

#include <cmath>

namespace krender {

// t runs up while raster y runs down, hence the 1 minus; raster (480, 270) of a 1920x1080 frame
// gives s = 0.25, t = 0.75.
StPoint st_of_raster(double raster_x, double raster_y, int width, int height) {
    return {raster_x / width, 1.0 - raster_y / height};
}

// Undoes st_of_raster: s = 0.25, t = 0.75 on 1920x1080 gives back (480, 270).
void raster_of_st(StPoint st, int width, int height, double& raster_x, double& raster_y) {
    raster_x = st.s * width;
    raster_y = (1.0 - st.t) * height;
}

Vec3 DirectionRecorder::shade_later(Vec3 /*origin*/, Vec3 direction) {
    direction_ = direction;
    recorded_ = true;
    return {0.0f, 0.0f, 0.0f};
}

LensProbe::LensProbe(const LensCall& lens, const Camera& camera, PlateField field)
    : lens_(lens), camera_(camera) {
    // s = 0.5 + x / (2 F half_width) for the image-plane point x = focal dx/-dz
    // on a plate F frames across.
    const auto focal = static_cast<double>(camera.record().focal);
    // A point at the frame's edge (image-plane x equal to half_width) gives s = 1 when F is 1, and
    // s = 0.75 when F is 2.
    plane_x_to_s_ = focal / (2.0 * field.x * static_cast<double>(camera.half_width()));
    plane_y_to_t_ = focal / (2.0 * field.y * static_cast<double>(camera.half_height()));
    state_.record.camera = &camera.record();
    state_.camera = &camera;
    state_.tally = &tally_;
    state_.deferred = &recorder_;
    const Vec3 eye = camera.eye();
    state_.record.org = {eye.x, eye.y, eye.z};
}

bool LensProbe::plate_point(float raster_x, float raster_y, StPoint& on_plate) {
    const Vec3 direction = camera_.eye_direction(raster_x, raster_y);
    state_.record.dir = {direction.x, direction.y, direction.z};
    // Reset together with the recorder so that nothing from the previous ray carries into this
    // one.
    state_.untraceable = false;
    recorder_.clear();
    mi_color colour{};
    const mi_boolean traced = lens_.shader(&colour, &state_.record, &lens_.params);
    if (traced == 0 || !recorder_.recorded()) {
        return false;
    }
    const Vec3 bent = camera_.world_to_camera(recorder_.direction());
    const double depth = -static_cast<double>(bent.z);
    // The negated camera-space z is the depth in front of the camera; writing it as !(depth > 0)
    // also refuses NaN.
    if (!(depth > 0.0)) {
        return false;
    }
    on_plate.s = 0.5 + plane_x_to_s_ * (static_cast<double>(bent.x) / depth);
    on_plate.t = 0.5 + plane_y_to_t_ * (static_cast<double>(bent.y) / depth);
    // A direction almost parallel to the image plane can divide out to infinity; such points are
    // refused.
    return std::isfinite(on_plate.s) && std::isfinite(on_plate.t);
}

} // namespace krender
