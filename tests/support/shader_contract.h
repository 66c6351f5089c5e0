// The shader's contract with the host, checked on one call of the plug-in
// made through the fake host:
//  - it calls mi_vector_to_camera first, from the state's direction into a
//    vector of its own;
//  - it changes nothing in the state, the camera or the parameters;
//  - a clipped ray (clip_outside 1) makes no other call, returns 0 and has a
//    zero colour;
//  - a traced ray calls mi_vector_from_camera in place, then mi_trace_eye from
//    the stored origin along that vector, and passes its result through.
#ifndef KELMORA_TESTS_SHADER_CONTRACT_H
#define KELMORA_TESTS_SHADER_CONTRACT_H

#include "host_api.h"

#include <string>

// The records of one call: where they are, and what they held before it.
struct ShaderCall {
    const mi_state* state;
    mi_state state_before;
    const mi_camera* camera;
    mi_camera camera_before;
    const kelmora_params* params;
    kelmora_params params_before;
    const mi_color* result;
    mi_boolean returned;
};

// Starts a call's record before the shader runs.
ShaderCall shader_call(const mi_state& state, const kelmora_params& params, const mi_color& result);

// Empty when the call kept the contract; otherwise the first rule it broke.
std::string contract_breach(const ShaderCall& call);

#endif
