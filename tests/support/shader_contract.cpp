/*
 * Checks one shader call against the host contract by reading the call log that fake_host keeps.
 * shader_call copies the state, camera and parameters before the shader runs. Afterwards the
 * caller stores what the shader returned, and contract_breach checks three things in turn: the
 * first host call, that nothing copied has changed, and then either the clipped-ray rules (exactly
 * one call) or the traced-ray rules (any other count). Each check gives the first rule broken as
 * text, or "" when all hold. The log is read as holding this call's records alone.
 */
#include "shader_contract.h"

#include "fake_host.h"

#include <cstring>

namespace {

using fake_host::Call;

// Compares raw bytes rather than values, so a zero that changes sign counts as a change, and a NaN
// left alone still counts as the same.
template <typename T> bool same_bytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// From the state only org, dir and the camera pointer are compared, so the shader's writes to
// other state fields pass.
bool unchanged(const ShaderCall& c) {
    return same_bytes(*c.camera, c.camera_before) && same_bytes(*c.params, c.params_before) &&
           same_bytes(c.state->org, c.state_before.org) &&
           same_bytes(c.state->dir, c.state_before.dir) && c.state->camera == c.camera;
}

std::string clipped_breach(const ShaderCall& c) {
    const mi_color zero{0.0f, 0.0f, 0.0f, 0.0f};
    // Any call that stops after its first host call is taken as a clip, so that is only allowed
    // when the parameters ask for clipping.
    if (c.params->clip_outside != 1) {
        return "a ray was blacked out without clip_outside 1";
    }
    if (c.returned != 0 || !same_bytes(*c.result, zero)) {
        return "a blacked-out ray must return 0 with a zero colour";
    }
    return "";
}

std::string traced_breach(const ShaderCall& c) {
    const auto& calls = fake_host::calls();
    // Reached for every count except one, so two calls, or four or more, fail here.
    if (calls.size() != 3) {
        return "a traced ray makes exactly three host calls";
    }
    const fake_host::Record& back = calls[1];
    const fake_host::Record& trace = calls[2];
    // back.second equal to back.third means mi_vector_from_camera wrote into the same vector it
    // read.
    if (back.call != Call::from_camera || back.first != c.state || back.second != back.third) {
        return "the second call must be mi_vector_from_camera, in place";
    }
    if (trace.call != Call::trace_eye || trace.first != c.result || trace.second != c.state ||
        trace.third != &c.state->org || trace.fourth != back.second) {
        return "the third call must trace from the state's origin along the converted vector";
    }
    // The values the fake host recorded must match: the origin must equal its copy from before the
    // call, and the vector must equal the input of the conversion after
    // fake_host::from_camera_map.
    if (!same_bytes(trace.out_value, c.state_before.org) ||
        !same_bytes(trace.in_value, fake_host::from_camera_map(back.in_value))) {
        return "the origin and the converted vector must reach the trace as they were";
    }
    // Both values are the ones the fake host's script returned, so any change by the shader shows
    // here.
    if (c.returned != fake_host::script().trace_result ||
        !same_bytes(*c.result, fake_host::script().trace_color)) {
        return "the trace's result must pass through unchanged";
    }
    return "";
}

} // namespace

ShaderCall shader_call(const mi_state& state, const kelmora_params& params,
                       const mi_color& result) {
    // returned starts at 0 and is set by the caller after the shader runs; result is kept as a
    // pointer, so its colour is read after the call.
    return {&state, state, state.camera, *state.camera, &params, params, &result, 0};
}

std::string contract_breach(const ShaderCall& c) {
    const auto& calls = fake_host::calls();
    if (calls.empty()) {
        return "no host call";
    }
    const fake_host::Record& to = calls[0];
    // to.second equal to to.third would mean converting in place into the state's own direction,
    // but the shader must convert into a separate vector.
    if (to.call != Call::to_camera || to.first != c.state || to.third != &c.state->dir ||
        to.second == to.third) {
        return "the first call must be mi_vector_to_camera from the state's direction";
    }
    if (!unchanged(c)) {
        return "the state, the camera or the parameters changed";
    }
    // The unchanged check comes before the branch, so a shader that alters its inputs reports that
    // first, even when the ray's own rules also fail.
    return calls.size() == 1 ? clipped_breach(c) : traced_breach(c);
}
