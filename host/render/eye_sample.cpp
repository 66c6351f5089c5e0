#include "render/eye_sample.h"

namespace krender {

void start_eye_sample(const RenderJob& job, const Strata& strata, int x, int y, int index,
                      EyeSampleStart& start) {
    const std::uint32_t seed = pixel_seed(x, y);
    const SquarePoint offset = sample_offset(seed, index, strata);
    start.direction = job.camera->eye_direction(static_cast<float>(x) + offset.x,
                                                static_cast<float>(y) + offset.y);
    start.random = SampleRandom(seed, index, strata);
}

mi_color call_lens(const RenderJob& job, Vec3 direction, HostState& state, SampleRandom& random,
                   RayTally& tally) {
    const Vec3 eye = job.camera->eye();
    state.record.camera = &job.camera->record();
    state.record.org = {eye.x, eye.y, eye.z};
    state.record.dir = {direction.x, direction.y, direction.z};
    state.camera = job.camera;
    state.shading = job.shading;
    state.random = &random;
    state.tally = &tally;
    state.untraceable = false;

    mi_color colour{0.0f, 0.0f, 0.0f, 0.0f};
    const mi_boolean traced = job.lens.shader != nullptr
                                  ? job.lens.shader(&colour, &state.record, &job.lens.params)
                                  : trace_eye(state, state.record.org, state.record.dir, colour);
    ++tally.eye_samples;
    if (traced == 0) {
        // An empty ray the host could not trace is not the lens's doing. The
        // sample's own flag tells, as other samples of its group may count
        // untraceable rays in the same tally while this one waits.
        if (!state.untraceable) {
            ++tally.blacked_out;
        }
        colour = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    return colour;
}

} // namespace krender
