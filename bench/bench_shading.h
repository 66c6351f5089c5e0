// Stand-ins for kelmora-render's shading that isolate the eye-ray path for
// measuring it: the renderer's tiles, per-ray state, the plug-in and the
// host's ray checks, without the rays the full shading adds.
#ifndef KELMORA_BENCH_BENCH_SHADING_H
#define KELMORA_BENCH_BENCH_SHADING_H

#include "render/shading.h"
#include "render/tracer.h"
#include "scene/scene.h"

#include <cstdint>
#include <vector>

namespace kelmora_bench {

struct EyeRay {
    krender::Vec3 origin, unit_direction;
};

// Stops at the surface the eye ray meets: its albedo, lit head-on, or the sky.
// Casts that one ray only.
class FirstHitShading final : public krender::RayShading {
  public:
    FirstHitShading(const krender::Scene& scene, const krender::Tracer& tracer)
        : scene_(scene), tracer_(tracer) {}

    krender::Vec3 shade(krender::Vec3 origin, krender::Vec3 unit_direction,
                        krender::SampleRandom& random, std::uint64_t& rays_cast) const override;
    // The batch's rays in one Embree query, as the renderer's shading does.
    void shade_all(krender::ShadeRequest* requests, std::size_t count) const override;

  private:
    krender::Vec3 surface_colour(krender::Vec3 origin, krender::Vec3 unit_direction, bool hit_any,
                                 const krender::Hit& hit) const;

    const krender::Scene& scene_;
    const krender::Tracer& tracer_;
};

// Records every ray it is handed, in order, and casts none: the rays the
// eye-ray path sends to Embree. For one thread only.
class RecordingShading final : public krender::RayShading {
  public:
    explicit RecordingShading(std::vector<EyeRay>& rays) : rays_(rays) {}

    krender::Vec3 shade(krender::Vec3 origin, krender::Vec3 unit_direction,
                        krender::SampleRandom& random, std::uint64_t& rays_cast) const override;

  private:
    std::vector<EyeRay>& rays_;
};

} // namespace kelmora_bench

#endif
