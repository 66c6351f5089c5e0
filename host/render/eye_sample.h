// One eye sample: the plug-in's call (or the pinhole's trace) for a sample
// position of a pixel, with the per-ray state the host functions read.
#ifndef KELMORA_RENDER_RENDER_EYE_SAMPLE_H
#define KELMORA_RENDER_RENDER_EYE_SAMPLE_H

#include "plugin/host_state.h"
#include "render/renderer.h"

namespace krender {

struct EyeSampleKey {
    int x = 0, y = 0; // the pixel, in frame coordinates
    int index = 0;    // of the pixel's samples
};

// Runs sample `key` with `state`, which is kept from sample to sample: only
// the fields a sample changes are written. Returns the sample's colour,
// black with alpha 0 when its ray was not traced.
mi_color run_eye_sample(const RenderJob& job, EyeSampleKey key, HostState& state,
                        SampleRandom& random, RayTally& tally);

} // namespace krender

#endif
