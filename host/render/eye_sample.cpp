#include "render/eye_sample.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace krender {

void start_eye_sample(const PanelRender& job, const Strata& strata, int x, int y, int index,
                      EyeSampleStart& start) {
    const std::uint32_t seed = pixel_seed(x, y);
    const SquarePoint offset = sample_offset(seed, index, strata);
    start.direction = job.camera->eye_direction(static_cast<float>(x) + offset.x,
                                                static_cast<float>(y) + offset.y);
    start.random = SampleRandom(seed, index, strata);
}

namespace {

// Writes x and y in one 8-byte store and z in another, as the host functions
// and the plug-in read a vector. Left to itself the compiler joins the
// stores of neighbouring vectors (the origin's and the direction's) into one
// 16-byte store and another; reading x and y of the direction then spans
// both, and the CPU cannot forward either to that read: it waits until both
// stores have been written to the cache, on every ray.
void store_vector(mi_vector& out, Vec3 v) {
    const float xy[2] = {v.x, v.y};
    std::uint64_t xy_bits = 0;
    std::memcpy(&xy_bits, xy, sizeof xy_bits);
    std::memcpy(&out.x, &xy_bits, sizeof xy_bits);
    std::memcpy(&out.z, &v.z, sizeof v.z);
}

static_assert(offsetof(mi_vector, y) == offsetof(mi_vector, x) + sizeof(float) &&
                  offsetof(mi_vector, z) == offsetof(mi_vector, y) + sizeof(float),
              "a vector's x, y and z lie side by side");

} // namespace

mi_color call_lens(const PanelRender& job, Vec3 direction, HostState& state, SampleRandom& random,
                   RayTally& tally) {
    state.record.camera = &job.camera->record();
    store_vector(state.record.org, job.camera->eye());
    store_vector(state.record.dir, direction);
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
