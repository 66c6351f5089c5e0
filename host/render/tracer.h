// Ray queries against a scene, through Embree.
#ifndef KELMORA_RENDER_RENDER_TRACER_H
#define KELMORA_RENDER_RENDER_TRACER_H

#include "scene/scene.h"

#include <embree3/rtcore.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace krender {

struct Hit {
    float distance = 0.0f;    // along the ray, in units of its direction's length
    Vec3 geometric_normal;    // not normalised
    float u = 0.0f, v = 0.0f; // barycentrics of the hit on the triangle
    std::uint32_t mesh = 0;
    std::uint32_t triangle = 0;
};

// Embree's packet records of a batch, kept from batch to batch so that
// adding a ray neither allocates nor clears memory the query will overwrite.
template <typename Packet> class PacketBuffer {
  public:
    static constexpr std::size_t width = 16;

    void clear() { count_ = 0; }
    std::size_t size() const { return count_; }
    // The packet and lane of a new ray.
    Packet& next(std::size_t& lane) {
        lane = count_ % width;
        if (count_ / width == packets_.size()) {
            packets_.emplace_back();
        }
        return packets_[count_++ / width];
    }
    Packet& packet(std::size_t index) { return packets_[index / width]; }
    const Packet& packet(std::size_t index) const { return packets_[index / width]; }

  private:
    std::vector<Packet> packets_;
    std::size_t count_ = 0;
};

// The nearest hit a closest-hit query has kept so far: its distance and
// which triangle it is, as (mesh << 32) | triangle.
struct NearestHit {
    float distance = INFINITY;
    std::uint64_t triangle = ~std::uint64_t{0};
};

// Rays traced together in closest-hit queries of 16 rays each, written
// straight into Embree's packet records, which the queries then fill in.
class HitBatch {
  public:
    void clear();
    void add(Vec3 origin, Vec3 direction);
    std::size_t size() const { return rays_.size(); }
    // The closest hit of ray `index` once traced; false when it hit nothing.
    bool hit(std::size_t index, Hit& hit) const;

  private:
    friend class Tracer;
    PacketBuffer<RTCRayHit16> rays_;
    std::vector<NearestHit> nearest_; // one per ray, by the ray's id
};

// Rays tested together in occlusion queries of 16 rays each. Whether a ray
// is blocked does not depend on which of several equally near triangles
// blocks it, so the packets answer as rtcOccluded1 does.
class OcclusionBatch {
  public:
    void clear() { rays_.clear(); }
    // Returns the ray's index in the batch.
    std::size_t add(Vec3 origin, Vec3 direction, float max_distance);
    std::size_t size() const { return rays_.size(); }
    bool occluded(std::size_t index) const;

  private:
    friend class Tracer;
    PacketBuffer<RTCRay16> rays_;
};

// Owns the Embree device and scene; safe to query from many threads at once.
//
// Where a ray meets several triangles at the very same distance (faces lying
// on one another, or the edge two faces share), a closest-hit query keeps the
// one of the lowest mesh and then the lowest triangle index. Embree on its own
// keeps whichever its traversal met first, and its packet kernels meet them
// in another order than its single-ray kernel: a ray's hit, and so the image,
// would then depend on which rays were traced together.
class Tracer {
  public:
    // How a closest-hit query picks among equally near triangles: the lowest
    // index, or whichever Embree met first (which only a measurement of
    // Embree's bare cost should want).
    enum class Ties { lowest_index, embree_order };

    // Throws std::runtime_error naming what Embree refused.
    explicit Tracer(const Scene& scene, Ties ties = Ties::lowest_index);
    ~Tracer();
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    // The origin and direction must be finite and well within Embree's range
    // (see is_traceable); Embree aborts the process on rays it deems invalid.
    bool closest_hit(Vec3 origin, Vec3 direction, Hit& hit) const;
    bool occluded(Vec3 origin, Vec3 direction, float max_distance) const;
    // The same queries for a whole batch at once, through Embree's packet
    // queries, with the same answers ray by ray. Every ray must be
    // traceable; `coherent` tells Embree the rays run about the same way.
    void closest_hits(HitBatch& batch) const;
    void occlusions(OcclusionBatch& batch, bool coherent) const;

  private:
    RTCDevice device_ = nullptr;
    RTCScene scene_ = nullptr;
};

// Embree's own validity bound is 1.844e18; stay a little inside it.
constexpr float largest_traceable = 1.8e18f;

// Whether Embree accepts a ray with this vector as origin or direction:
// every component finite and of magnitude below ~1.8e18.
inline bool is_traceable(Vec3 vector) {
    return std::fabs(vector.x) < largest_traceable && std::fabs(vector.y) < largest_traceable &&
           std::fabs(vector.z) < largest_traceable; // false for NaN as well
}

} // namespace krender

#endif
