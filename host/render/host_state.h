// The renderer's per-ray state. The plug-in sees only the mi_state record at
// its start; the host functions it calls get that address back and recover
// the rest from it. That passes the camera, the shading and the sample's
// random stream to each call without globals or thread-locals, so any number
// of renders (or threads) can be in flight at once.
#ifndef KELMORA_RENDER_RENDER_HOST_STATE_H
#define KELMORA_RENDER_RENDER_HOST_STATE_H

#include "camera/camera.h"
#include "host_api.h"
#include "render/ray_tally.h"
#include "render/sampling.h"
#include "render/shading.h"

#include <cstddef>
#include <type_traits>

namespace krender {

// Where trace_eye hands its ray when the plug-in call runs on a fiber: the
// call suspends until the ray's group has been traced and shaded together,
// and returns the ray's colour.
class DeferredShading {
  public:
    // `direction` is traceable and of non-zero length, not yet made unit.
    virtual Vec3 shade_later(Vec3 origin, Vec3 direction) = 0;

  protected:
    ~DeferredShading() = default;
};

struct HostState {
    mi_state record; // must stay first: see host_state_of()
    const Camera* camera = nullptr;
    const RayShading* shading = nullptr;
    SampleRandom* random = nullptr;
    RayTally* tally = nullptr;
    DeferredShading* deferred = nullptr; // null: shade at once, on this stack
    bool untraceable = false;            // set when trace_eye could not trace the ray
};

static_assert(std::is_standard_layout<HostState>::value && offsetof(HostState, record) == 0,
              "a HostState's address is its mi_state record's address");

// The HostState whose record the plug-in was handed.
inline HostState& host_state_of(mi_state* record) {
    return *reinterpret_cast<HostState*>(record);
}

// The unit vector along a traceable direction of non-zero length, worked out
// in double so that tiny or huge components neither underflow nor overflow.
Vec3 unit_along(Vec3 direction);

// Traces from origin along direction (any length) and writes the colour with
// alpha 1; returns 1. A direction Embree cannot take (not finite, too large,
// or of zero length) gives black with alpha 0, counts the ray as untraceable
// (in the tally and in state.untraceable) and returns 0.
mi_boolean trace_eye(HostState& state, const mi_vector& origin, const mi_vector& direction,
                     mi_color& result);

} // namespace krender

#endif
