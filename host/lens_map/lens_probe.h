// Asking the plug-in where a ray of the lens image meets the plate: the
// pinhole image of the same camera without the lens. The plug-in binary is
// called as a render calls it, but the host's trace_eye records the bent
// direction instead of tracing it, so the map follows the plug-in's own
// arithmetic wherever it goes.
#ifndef KELMORA_RENDER_LENS_MAP_LENS_PROBE_H
#define KELMORA_RENDER_LENS_MAP_LENS_PROBE_H

#include "camera/camera.h"
#include "host_api.h"
#include "render/host_state.h"
#include "render/renderer.h"

namespace krender {

// A point in Nuke's STMap convention: s from 0 at the frame's left edge to 1
// at its right, t from 0 at its bottom edge to 1 at its top.
struct StPoint {
    double s = 0.0, t = 0.0;
};

// How many frames the plate's field spans across and down: 1 x 1 for a
// plate of the frame's own field; more for an overscanned plate, centred on
// the frame.
struct PlateField {
    double x = 1.0, y = 1.0;
};

// The s,t of a point of a width x height frame in raster coordinates (0,0
// the top-left corner), and back.
StPoint st_of_raster(double raster_x, double raster_y, int width, int height);
void raster_of_st(StPoint st, int width, int height, double& raster_x, double& raster_y);

// trace_eye hands it the bent direction; it keeps it and shades nothing.
class DirectionRecorder final : public DeferredShading {
  public:
    Vec3 shade_later(Vec3 origin, Vec3 direction) override;

    void clear() { recorded_ = false; }
    bool recorded() const { return recorded_; }
    Vec3 direction() const { return direction_; }

  private:
    Vec3 direction_{};
    bool recorded_ = false;
};

// One thread's questions to the plug-in for one camera.
class LensProbe {
  public:
    // The camera must outlive the probe. Points are given as s,t of a plate
    // of `field` frames, centred on the frame.
    LensProbe(const LensCall& lens, const Camera& camera, PlateField field = {});
    LensProbe(const LensProbe&) = delete;
    LensProbe& operator=(const LensProbe&) = delete;

    // Where the lens ray through raster point (x, y) of the frame meets the
    // plate, as s,t of the plate. False when the plug-in blacked the
    // ray out, or its bent ray is not traceable (what a render shows black),
    // or does not meet the image plane in front of the camera at a finite
    // point.
    bool plate_point(float raster_x, float raster_y, StPoint& on_plate);

  private:
    LensCall lens_;
    const Camera& camera_;
    double plane_x_to_s_; // image-plane x over the focal distance, to s
    double plane_y_to_t_;
    DirectionRecorder recorder_;
    RayTally tally_;
    HostState state_;
};

} // namespace krender

#endif
