// Fuzzes the built plug-in binary: the input bytes become the host's records,
// the camera-space direction the host hands back, and the host's trace
// result. For any input the shader must keep to its contract with the host
// (tests/support/shader_contract.h). Each record is its own heap block, so
// AddressSanitizer sees any read past it.
#include "fake_host.h"
#include "fuzz_check.h"
#include "plugin.h"
#include "shader_contract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The input bytes, in this order; a short input is padded with zeros.
struct FuzzInput {
    mi_vector camera_dir; // what mi_vector_to_camera writes
    mi_vector org;
    mi_vector dir; // the state's own direction; only its address matters
    mi_camera camera;
    kelmora_params params;
    mi_boolean trace_result;
    mi_color trace_color;
};

Plugin plugin;

FuzzInput decode(const uint8_t* data, size_t size) {
    FuzzInput in;
    std::memset(&in, 0, sizeof in);
    std::memcpy(&in, data, size < sizeof in ? size : sizeof in);
    return in;
}

struct Records {
    std::unique_ptr<mi_state> state = std::make_unique<mi_state>();
    std::unique_ptr<mi_camera> camera;
    std::unique_ptr<kelmora_params> params;
    std::unique_ptr<mi_color> result = std::make_unique<mi_color>();
};

Records records_for(const FuzzInput& in) {
    Records r;
    r.camera = std::make_unique<mi_camera>(in.camera);
    r.params = std::make_unique<kelmora_params>(in.params);
    r.state->camera = r.camera.get();
    r.state->org = in.org;
    r.state->dir = in.dir;
    *r.result = {-1.0f, -2.0f, -3.0f, -4.0f};
    return r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    if (!load_plugin(plugin, error)) {
        std::fprintf(stderr, "kelmora_fuzzer: %s: %s\n", plugin_path().c_str(), error.c_str());
        std::exit(1);
    }
    CHECK(plugin.version() == 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzInput in = decode(data, size);
    fake_host::reset();
    fake_host::script().camera_dir = in.camera_dir;
    fake_host::script().trace_result = in.trace_result;
    fake_host::script().trace_color = in.trace_color;
    const Records r = records_for(in);

    ShaderCall call = shader_call(*r.state, *r.params, *r.result);

    call.returned = plugin.shader(r.result.get(), r.state.get(), r.params.get());

    const std::string breach = contract_breach(call);
    if (!breach.empty()) {
        kelmora_fuzz_fail(breach.c_str(), __FILE__, __LINE__);
    }
    return 0;
}
