// One eye sample: the plug-in's call (or the pinhole's trace) for a sample
// position of a pixel, with the per-ray state the host functions read.
#ifndef KELMORA_RENDER_RENDER_EYE_SAMPLE_H
#define KELMORA_RENDER_RENDER_EYE_SAMPLE_H

#include "render/host_state.h"
#include "render/renderer.h"

namespace krender {

// What the camera gives a sample before the lens sees it: the direction of
// its ray and its random numbers for shading.
struct EyeSampleStart {
    Vec3 direction;
    SampleRandom random;
};

// Starts sample `index` of pixel (x, y), in frame coordinates, in place;
// `strata` are those of the job's samples per pixel.
void start_eye_sample(const PanelRender& job, const Strata& strata, int x, int y, int index,
                      EyeSampleStart& start);

// Calls the lens (or traces the pinhole's ray) for a started sample with
// `state`, which is kept from sample to sample: only the fields a sample
// changes are written. `random` is the sample's random stream, which
// `state` points to. Returns the sample's colour, black with alpha 0 when
// its ray was not traced.
mi_color call_lens(const PanelRender& job, Vec3 direction, HostState& state, SampleRandom& random,
                   RayTally& tally);

} // namespace krender

#endif
