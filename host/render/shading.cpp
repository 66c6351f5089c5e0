#include "render/shading.h"

#include "scene/texture_lookup.h"

#include <algorithm>
#include <cmath>

namespace krender {

namespace {

const float pi = 3.14159265358979f;

// An orthonormal basis around a unit normal (Duff et al. 2017).
void tangent_frame(Vec3 normal, Vec3& tangent, Vec3& bitangent) {
    const float sign = std::copysign(1.0f, normal.z);
    const float a = -1.0f / (sign + normal.z);
    const float b = normal.x * normal.y * a;
    tangent = {1.0f + sign * normal.x * normal.x * a, sign * b, -sign * normal.x};
    bitangent = {b, sign + normal.y * normal.y * a, -normal.y};
}

Vec3 around(Vec3 axis, float cos_theta, float phi) {
    Vec3 tangent, bitangent;
    tangent_frame(axis, tangent, bitangent);
    const float sin_theta = std::sqrt(std::max(0.0f, 1.0f - cos_theta * cos_theta));
    return tangent * (sin_theta * std::cos(phi)) + bitangent * (sin_theta * std::sin(phi)) +
           axis * cos_theta;
}

Vec3 cosine_weighted(Vec3 normal, SampleRandom& random) {
    const SquarePoint pair = random.next_pair();
    return around(normal, std::sqrt(pair.x), 2.0f * pi * pair.y);
}

// Uniform over the sun's disc, as seen from the surface.
Vec3 toward_sun(const Lighting& lighting, SampleRandom& random) {
    const float cos_max = std::cos(lighting.sun_angular_radius);
    const SquarePoint pair = random.next_pair();
    const float cos_theta = 1.0f - pair.x * (1.0f - cos_max);
    return around(lighting.sun_direction, cos_theta, 2.0f * pi * pair.y);
}

TexCoord operator*(TexCoord uv, float s) {
    return {uv.u * s, uv.v * s};
}
TexCoord operator+(TexCoord a, TexCoord b) {
    return {a.u + b.u, a.v + b.v};
}

// A per-vertex value at the hit, weighted by its barycentrics.
template <typename T>
T interpolated(const Mesh& mesh, const std::vector<T>& values, const Hit& hit) {
    const std::uint32_t* corner = &mesh.indices[3 * static_cast<std::size_t>(hit.triangle)];
    const float w = 1.0f - hit.u - hit.v;
    return values[corner[0]] * w + values[corner[1]] * hit.u + values[corner[2]] * hit.v;
}

// The material's colour, its texture's and the vertex colour at the hit, as
// far as the mesh has them.
Vec3 surface_colour(const Scene& scene, const Mesh& mesh, const Hit& hit) {
    const Material& material = scene.materials[mesh.material];
    Vec3 colour = material.base_colour;
    if (material.texture >= 0 && !mesh.uvs.empty() && scene.texture_lookup) {
        const TexCoord uv = interpolated(mesh, mesh.uvs, hit);
        const Vec3 texel = scene.texture_lookup->colour(material.texture, uv);
        colour = material.texture_times_colour ? colour * texel : texel;
    }
    if (!mesh.colours.empty()) {
        colour = colour * interpolated(mesh, mesh.colours, hit);
    }
    return colour;
}

// static_cast<long>(std::floor(value)), without a call to floorf: the
// conversion truncates toward zero, so one is taken off a value below zero
// that is not whole. Beyond 2^23 every float is whole and the conversion is
// exact; NaN converts as it would after floor().
long floor_to_long(float value) {
    const auto truncated = static_cast<long>(value);
    return static_cast<float>(truncated) > value ? truncated - 1 : truncated;
}

// Lifts secondary rays off the surface so they do not hit it again.
Vec3 offset_origin(const SurfacePoint& point) {
    const float magnitude = std::max({1.0f, std::fabs(point.position.x),
                                      std::fabs(point.position.y), std::fabs(point.position.z)});
    return point.position + point.geometric_normal * (1e-4f * magnitude);
}

// The sun's and the sky's light rays from one surface point, drawn in the
// order shading uses the sample's random numbers. A ray that cannot reach its
// light through the surface is not cast.
struct LightRays {
    Vec3 to_sun, to_sky;
    float sun_facing = 0.0f;
    bool cast_sun = false, cast_sky = false;
};

LightRays light_rays(const Lighting& lighting, const SurfacePoint& point, SampleRandom& random) {
    LightRays rays;
    rays.to_sun = toward_sun(lighting, random);
    rays.sun_facing = dot(point.shading_normal, rays.to_sun);
    rays.cast_sun = !(rays.sun_facing <= 0.0f || dot(point.geometric_normal, rays.to_sun) <= 0.0f);
    rays.to_sky = cosine_weighted(point.shading_normal, random);
    rays.cast_sky = !(dot(point.geometric_normal, rays.to_sky) <= 0.0f);
    return rays;
}

Vec3 sun_light(const Lighting& lighting, const LightRays& rays, bool shadowed) {
    return !rays.cast_sun || shadowed ? Vec3{} : lighting.sun_strength * rays.sun_facing;
}

// With cosine-weighted directions, the estimate of the sky's irradiance over
// pi is the radiance seen. A blocked ray sees a surface, which stands in for
// the light bounced off the scene without tracing it.
Vec3 sky_light(const Lighting& lighting, const LightRays& rays, bool blocked) {
    if (!rays.cast_sky) {
        return {};
    }
    return blocked ? lighting.bounce : sky_radiance(lighting, rays.to_sky);
}

// The sky with a glow around the sun. The glow is left out of the light on
// surfaces: the sun's own term covers it, and sampled it would only add noise.
Vec3 visible_sky(const Lighting& lighting, Vec3 unit_direction) {
    const float towards_sun = std::max(0.0f, dot(unit_direction, lighting.sun_direction));
    const float glow = std::pow(towards_sun, 64.0f);
    return sky_radiance(lighting, unit_direction) + lighting.sun_strength * (0.25f * glow);
}

} // namespace

Vec3 sky_radiance(const Lighting& lighting, Vec3 unit_direction) {
    if (unit_direction.y < 0.0f) {
        return lighting.ground;
    }
    return lerp(lighting.sky_horizon, lighting.sky_zenith, std::sqrt(unit_direction.y));
}

SurfacePoint surface_at(const Scene& scene, Vec3 origin, Vec3 direction, const Hit& hit) {
    const Mesh& mesh = scene.meshes[hit.mesh];
    SurfacePoint point;
    point.position = origin + direction * hit.distance;
    point.geometric_normal = normalize(hit.geometric_normal);
    // Surfaces are two-sided: shade the side the ray arrived on.
    if (dot(point.geometric_normal, direction) > 0.0f) {
        point.geometric_normal = -point.geometric_normal;
    }
    point.shading_normal = point.geometric_normal;
    if (!mesh.normals.empty()) {
        const Vec3 smooth = normalize(interpolated(mesh, mesh.normals, hit));
        point.shading_normal = dot(smooth, point.geometric_normal) < 0.0f ? -smooth : smooth;
    }
    point.material = &scene.materials[mesh.material];
    point.colour = surface_colour(scene, mesh, hit);
    return point;
}

Vec3 albedo(const SurfacePoint& point) {
    const Material& material = *point.material;
    if (material.checker_size <= 0.0f) {
        return point.colour;
    }
    // Step half a cell behind the surface, so a face lying on a cell
    // boundary picks one cell instead of flickering between two.
    const Vec3 inside = point.position - point.geometric_normal * (0.5f * material.checker_size);
    const Vec3 cell = inside * (1.0f / material.checker_size);
    const long parity = floor_to_long(cell.x) + floor_to_long(cell.y) + floor_to_long(cell.z);
    return (parity & 1) != 0 ? material.checker_colour : material.base_colour;
}

Vec3 SceneShading::shade(Vec3 origin, Vec3 unit_direction, SampleRandom& random,
                         std::uint64_t& rays_cast) const {
    Hit hit;
    ++rays_cast;
    if (!tracer_.closest_hit(origin, unit_direction, hit)) {
        return visible_sky(scene_.lighting, unit_direction);
    }
    const Lighting& lighting = scene_.lighting;
    const SurfacePoint point = surface_at(scene_, origin, unit_direction, hit);
    const Vec3 from = offset_origin(point);
    const LightRays rays = light_rays(lighting, point, random);
    rays_cast += static_cast<std::uint64_t>(rays.cast_sun) + rays.cast_sky;
    const bool shadowed = rays.cast_sun && tracer_.occluded(from, rays.to_sun, INFINITY);
    const bool blocked = rays.cast_sky && tracer_.occluded(from, rays.to_sky, INFINITY);
    const Vec3 direct = sun_light(lighting, rays, shadowed);
    const Vec3 ambient = sky_light(lighting, rays, blocked);
    return albedo(point) * (direct + ambient);
}

void RayShading::shade_all(ShadeRequest* requests, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
        ShadeRequest& request = requests[i];
        request.colour =
            shade(request.origin, request.unit_direction, *request.random, *request.rays_cast);
    }
}

namespace {

// A batch's surface hit, between its light rays' cast and their answer.
struct LitPoint {
    LightRays rays;
    Vec3 albedo;
    std::size_t sun_index = 0, sky_index = 0; // in the sun's and the sky's batch
    bool on_surface = false;                  // false: the ray saw the sky
};

} // namespace

void SceneShading::shade_all(ShadeRequest* requests, std::size_t count) const {
    const Lighting& lighting = scene_.lighting;
    thread_local HitBatch eye_rays;
    // Rays toward the sun run about the same way; the sky's scatter.
    thread_local OcclusionBatch sun_queries, sky_queries;
    thread_local std::vector<LitPoint> lit;
    eye_rays.clear();
    sun_queries.clear();
    sky_queries.clear();
    lit.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        eye_rays.add(requests[i].origin, requests[i].unit_direction);
        ++*requests[i].rays_cast;
    }
    tracer_.closest_hits(eye_rays);
    for (std::size_t i = 0; i < count; ++i) {
        ShadeRequest& request = requests[i];
        Hit hit;
        if (!eye_rays.hit(i, hit)) {
            request.colour = visible_sky(lighting, request.unit_direction);
            lit[i].on_surface = false;
            continue;
        }
        const SurfacePoint point = surface_at(scene_, request.origin, request.unit_direction, hit);
        const Vec3 from = offset_origin(point);
        LitPoint& entry = lit[i];
        entry.on_surface = true;
        entry.rays = light_rays(lighting, point, *request.random);
        entry.albedo = albedo(point);
        if (entry.rays.cast_sun) {
            entry.sun_index = sun_queries.add(from, entry.rays.to_sun, INFINITY);
        }
        if (entry.rays.cast_sky) {
            entry.sky_index = sky_queries.add(from, entry.rays.to_sky, INFINITY);
        }
        *request.rays_cast += static_cast<std::uint64_t>(entry.rays.cast_sun) + entry.rays.cast_sky;
    }
    tracer_.occlusions(sun_queries, true);
    tracer_.occlusions(sky_queries, false);
    for (std::size_t i = 0; i < count; ++i) {
        const LitPoint& entry = lit[i];
        if (!entry.on_surface) {
            continue;
        }
        const bool shadowed = entry.rays.cast_sun && sun_queries.occluded(entry.sun_index);
        const bool blocked = entry.rays.cast_sky && sky_queries.occluded(entry.sky_index);
        requests[i].colour = entry.albedo * (sun_light(lighting, entry.rays, shadowed) +
                                             sky_light(lighting, entry.rays, blocked));
    }
}

} // namespace krender
