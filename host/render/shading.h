// Colour seen along a ray.
#ifndef KELMORA_RENDER_RENDER_SHADING_H
#define KELMORA_RENDER_RENDER_SHADING_H

#include "render/sampling.h"
#include "render/tracer.h"
#include "scene/scene.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace krender {

// One ray of a batch to shade: what shade() takes, and the colour it gives.
struct ShadeRequest {
    Vec3 origin;
    Vec3 unit_direction;
    SampleRandom* random = nullptr;
    std::uint64_t* rays_cast = nullptr;
    Vec3 colour; // the result
};

// What a ray the host traces sees. The renderer shades with SceneShading;
// a measurement can stand in another.
class RayShading {
  public:
    virtual ~RayShading() = default;
    // Linear RGB along a ray from origin in a unit direction, both traceable
    // (see is_traceable); adds the number of rays cast to rays_cast.
    virtual Vec3 shade(Vec3 origin, Vec3 unit_direction, SampleRandom& random,
                       std::uint64_t& rays_cast) const = 0;
    // Shades every request, each to the very colour shade() gives it. This
    // one calls shade() for each in turn; a shading may trace them together.
    virtual void shade_all(ShadeRequest* requests, std::size_t count) const;
};

// Lambert surfaces lit by a sun with soft shadows and by the sky with
// occlusion, under a gradient sky. Casts one ray to find the surface and up
// to two more, for the sun and the sky.
class SceneShading final : public RayShading {
  public:
    SceneShading(const Scene& scene, const Tracer& tracer) : scene_(scene), tracer_(tracer) {}

    Vec3 shade(Vec3 origin, Vec3 unit_direction, SampleRandom& random,
               std::uint64_t& rays_cast) const override;
    // Traces the batch's eye rays in one query, then all their sun and sky
    // rays in another.
    void shade_all(ShadeRequest* requests, std::size_t count) const override;

  private:
    const Scene& scene_;
    const Tracer& tracer_;
};

struct SurfacePoint {
    Vec3 position;
    Vec3 geometric_normal; // unit, facing the incoming ray
    Vec3 shading_normal;   // unit, same side as the geometric normal
    const Material* material = nullptr;
    Vec3 colour; // the material's, texture's and vertex colour, where there is no checker
};

// The surface a ray from origin along direction meets at `hit`.
SurfacePoint surface_at(const Scene& scene, Vec3 origin, Vec3 direction, const Hit& hit);

// The surface's colour there (its material's checker included).
Vec3 albedo(const SurfacePoint& point);

// Linear RGB; what a ray that hits nothing sees, without the sun's glow.
Vec3 sky_radiance(const Lighting& lighting, Vec3 unit_direction);

} // namespace krender

#endif
