#include "bench_shading.h"

#include <cmath>

namespace kelmora_bench {

using krender::Vec3;

Vec3 FirstHitShading::shade(Vec3 origin, Vec3 unit_direction, krender::SampleRandom&,
                            std::uint64_t& rays_cast) const {
    krender::Hit hit;
    ++rays_cast;
    if (!tracer_.closest_hit(origin, unit_direction, hit)) {
        return krender::sky_radiance(scene_.lighting, unit_direction);
    }
    const krender::SurfacePoint point = krender::surface_at(scene_, origin, unit_direction, hit);
    return krender::albedo(point) * std::fabs(dot(point.shading_normal, unit_direction));
}

Vec3 RecordingShading::shade(Vec3 origin, Vec3 unit_direction, krender::SampleRandom&,
                             std::uint64_t&) const {
    rays_.push_back({origin, unit_direction});
    return {};
}

} // namespace kelmora_bench
