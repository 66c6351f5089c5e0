/*
 * Provides the benchmark with two shadings. FirstHitShading traces each eye ray once and colours
 * it by the first surface it meets, either one ray at a time through shade or as a single batched
 * query through shade_all. Both paths count one cast per ray and end in surface_colour, so they
 * give the same colours. RecordingShading traces nothing and only stores the rays it is handed.
 */
#include "bench_shading.h"

#include <cmath>

namespace kelmora_bench {

using krender::Vec3;

Vec3 FirstHitShading::surface_colour(Vec3 origin, Vec3 unit_direction, bool hit_any,
                                     const krender::Hit& hit) const {
    if (!hit_any) {
        return krender::sky_radiance(scene_.lighting, unit_direction);
    }
    const krender::SurfacePoint point = krender::surface_at(scene_, origin, unit_direction, hit);
    // The absolute cosine gives full albedo to a head-on hit and fades towards zero at grazing
    // angles, whichever side the shading normal faces.
    return krender::albedo(point) * std::fabs(dot(point.shading_normal, unit_direction));
}

Vec3 FirstHitShading::shade(Vec3 origin, Vec3 unit_direction, krender::SampleRandom&,
                            std::uint64_t& rays_cast) const {
    krender::Hit hit;
    ++rays_cast;
    const bool hit_any = tracer_.closest_hit(origin, unit_direction, hit);
    return surface_colour(origin, unit_direction, hit_any, hit);
}

void FirstHitShading::shade_all(krender::ShadeRequest* requests, std::size_t count) const {
    // The batch is kept per thread and reused between calls, so it must be cleared before new rays
    // are added.
    thread_local krender::HitBatch batch;
    batch.clear();
    for (std::size_t i = 0; i < count; ++i) {
        batch.add(requests[i].origin, requests[i].unit_direction);
        ++*requests[i].rays_cast;
    }
    tracer_.closest_hits(batch);
    for (std::size_t i = 0; i < count; ++i) {
        krender::Hit hit;
        const bool hit_any = batch.hit(i, hit);
        requests[i].colour =
            surface_colour(requests[i].origin, requests[i].unit_direction, hit_any, hit);
    }
}

Vec3 RecordingShading::shade(Vec3 origin, Vec3 unit_direction, krender::SampleRandom&,
                             std::uint64_t&) const {
    // rays_cast is left unchanged, so a render through this shading counts none of the rays it
    // records.
    rays_.push_back({origin, unit_direction});
    return {};
}

} // namespace kelmora_bench
