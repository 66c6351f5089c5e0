#include "render/tracer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace krender {

namespace {

// A closest-hit query's context: Embree's own, then the nearest hit kept so
// far for each ray of the query, by the ray's id.
struct TieBreakContext {
    RTCIntersectContext embree;
    NearestHit* nearest;
};

// Embree's intersection filter: accepts a hit nearer than the ray's nearest
// so far, or as near and on a triangle of lower index, and rejects the rest.
// Embree hands the filter every hit no farther than the nearest it has
// accepted, so the hit kept is the same whatever order the rays' traversal
// meets the triangles in.
void keep_lowest_of_equally_near(const RTCFilterFunctionNArguments* arguments) {
    const auto* context = reinterpret_cast<const TieBreakContext*>(arguments->context);
    const unsigned width = arguments->N;
    for (unsigned lane = 0; lane < width; ++lane) {
        if (arguments->valid[lane] == 0) {
            continue;
        }
        const float distance = RTCRayN_tfar(arguments->ray, width, lane); // the hit's
        const std::uint64_t triangle =
            (std::uint64_t{RTCHitN_geomID(arguments->hit, width, lane)} << 32) |
            RTCHitN_primID(arguments->hit, width, lane);
        NearestHit& nearest = context->nearest[RTCRayN_id(arguments->ray, width, lane)];
        if (distance < nearest.distance ||
            (distance == nearest.distance && triangle < nearest.triangle)) {
            nearest = {distance, triangle};
        } else {
            arguments->valid[lane] = 0;
        }
    }
}

TieBreakContext tie_break_context(NearestHit* nearest, bool coherent) {
    TieBreakContext context{};
    rtcInitIntersectContext(&context.embree);
    if (coherent) {
        context.embree.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    }
    context.nearest = nearest;
    return context;
}

void attach_mesh(RTCDevice device, RTCScene scene, const Mesh& mesh, Tracer::Ties ties) {
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                3 * sizeof(float), mesh.positions.size()));
    auto* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                3 * sizeof(unsigned), mesh.indices.size() / 3));
    if (vertices == nullptr || indices == nullptr) {
        rtcReleaseGeometry(geometry);
        throw std::runtime_error("Embree could not allocate a mesh buffer");
    }
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        vertices[3 * i] = mesh.positions[i].x;
        vertices[3 * i + 1] = mesh.positions[i].y;
        vertices[3 * i + 2] = mesh.positions[i].z;
    }
    for (std::size_t i = 0; i < mesh.indices.size(); ++i) {
        indices[i] = mesh.indices[i];
    }
    if (ties == Tracer::Ties::lowest_index) {
        rtcSetGeometryIntersectFilterFunction(geometry, keep_lowest_of_equally_near);
    }
    rtcCommitGeometry(geometry);
    // Attached in order, so Embree's geometry id is the mesh's index.
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
}

// Fills Embree's ray record in place: every field the query reads is set.
void fill_ray(RTCRay& ray, Vec3 origin, Vec3 direction, float max_distance) {
    ray.org_x = origin.x;
    ray.org_y = origin.y;
    ray.org_z = origin.z;
    ray.tnear = 0.0f;
    ray.dir_x = direction.x;
    ray.dir_y = direction.y;
    ray.dir_z = direction.z;
    ray.time = 0.0f;
    ray.tfar = max_distance;
    ray.mask = ~0u;
    ray.id = 0;
    ray.flags = 0;
}

void fill_query(RTCRayHit& query, Vec3 origin, Vec3 direction) {
    fill_ray(query.ray, origin, direction, std::numeric_limits<float>::infinity());
    query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    query.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
}

bool read_hit(const RTCRayHit& query, Hit& hit) {
    if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
        return false;
    }
    hit.distance = query.ray.tfar;
    hit.geometric_normal = {query.hit.Ng_x, query.hit.Ng_y, query.hit.Ng_z};
    hit.u = query.hit.u;
    hit.v = query.hit.v;
    hit.mesh = query.hit.geomID;
    hit.triangle = query.hit.primID;
    return true;
}

// Embree marks an occluded ray by setting tfar to -inf.
bool read_occluded(const RTCRay& query) {
    return query.tfar < 0.0f;
}

// Lane `lane` of a packet of rays, every field the query reads.
void fill_lane(RTCRay16& ray, std::size_t lane, Vec3 origin, Vec3 direction, float max_distance) {
    ray.org_x[lane] = origin.x;
    ray.org_y[lane] = origin.y;
    ray.org_z[lane] = origin.z;
    ray.tnear[lane] = 0.0f;
    ray.dir_x[lane] = direction.x;
    ray.dir_y[lane] = direction.y;
    ray.dir_z[lane] = direction.z;
    ray.time[lane] = 0.0f;
    ray.tfar[lane] = max_distance;
    ray.mask[lane] = ~0u;
    ray.id[lane] = 0;
    ray.flags[lane] = 0;
}

// Calls query(first, valid) for each packet of a batch of `count` rays:
// `first` is the index of its first ray, valid[lane] -1 for the lanes that
// hold one and 0 for the rest.
template <typename Query> void for_each_packet(std::size_t count, Query query) {
    const std::size_t width = 16;
    for (std::size_t first = 0; first < count; first += width) {
        alignas(64) int valid[width];
        const std::size_t lanes = std::min(width, count - first);
        for (std::size_t lane = 0; lane < width; ++lane) {
            valid[lane] = lane < lanes ? -1 : 0;
        }
        query(first, valid);
    }
}

} // namespace

Tracer::Tracer(const Scene& scene, Ties ties) {
    device_ = rtcNewDevice(nullptr);
    if (device_ == nullptr) {
        throw std::runtime_error("Embree could not create a device");
    }
    scene_ = rtcNewScene(device_);
    rtcSetSceneFlags(scene_, RTC_SCENE_FLAG_ROBUST);
    for (const Mesh& mesh : scene.meshes) {
        attach_mesh(device_, scene_, mesh, ties);
    }
    rtcCommitScene(scene_);
    const RTCError error = rtcGetDeviceError(device_);
    if (error != RTC_ERROR_NONE) {
        throw std::runtime_error("Embree could not build the scene (error " +
                                 std::to_string(static_cast<int>(error)) + ")");
    }
}

Tracer::~Tracer() {
    if (scene_ != nullptr) {
        rtcReleaseScene(scene_);
    }
    rtcReleaseDevice(device_);
}

bool Tracer::closest_hit(Vec3 origin, Vec3 direction, Hit& hit) const {
    NearestHit nearest;
    TieBreakContext context = tie_break_context(&nearest, false);
    RTCRayHit query;
    fill_query(query, origin, direction);
    rtcIntersect1(scene_, &context.embree, &query);
    return read_hit(query, hit);
}

bool Tracer::occluded(Vec3 origin, Vec3 direction, float max_distance) const {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRay query;
    fill_ray(query, origin, direction, max_distance);
    rtcOccluded1(scene_, &context, &query);
    return read_occluded(query);
}

void Tracer::closest_hits(HitBatch& batch) const {
    TieBreakContext context = tie_break_context(batch.nearest_.data(), true);
    for_each_packet(batch.size(), [&](std::size_t first, const int* valid) {
        rtcIntersect16(valid, scene_, &context.embree, &batch.rays_.packet(first));
    });
}

void Tracer::occlusions(OcclusionBatch& batch, bool coherent) const {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    if (coherent) {
        context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    }
    for_each_packet(batch.size(), [&](std::size_t first, const int* valid) {
        rtcOccluded16(valid, scene_, &context, &batch.rays_.packet(first));
    });
}

void HitBatch::clear() {
    rays_.clear();
    nearest_.clear();
}

// The ray's id is its index, for the filter to find its nearest hit by.
void HitBatch::add(Vec3 origin, Vec3 direction) {
    std::size_t lane = 0;
    RTCRayHit16& packet = rays_.next(lane);
    fill_lane(packet.ray, lane, origin, direction, std::numeric_limits<float>::infinity());
    packet.ray.id[lane] = static_cast<unsigned>(nearest_.size());
    packet.hit.geomID[lane] = RTC_INVALID_GEOMETRY_ID;
    packet.hit.instID[0][lane] = RTC_INVALID_GEOMETRY_ID;
    nearest_.emplace_back();
}

bool HitBatch::hit(std::size_t index, Hit& hit) const {
    const RTCRayHit16& packet = rays_.packet(index);
    const std::size_t lane = index % PacketBuffer<RTCRayHit16>::width;
    if (packet.hit.geomID[lane] == RTC_INVALID_GEOMETRY_ID) {
        return false;
    }
    hit.distance = packet.ray.tfar[lane];
    hit.geometric_normal = {packet.hit.Ng_x[lane], packet.hit.Ng_y[lane], packet.hit.Ng_z[lane]};
    hit.u = packet.hit.u[lane];
    hit.v = packet.hit.v[lane];
    hit.mesh = packet.hit.geomID[lane];
    hit.triangle = packet.hit.primID[lane];
    return true;
}

std::size_t OcclusionBatch::add(Vec3 origin, Vec3 direction, float max_distance) {
    std::size_t lane = 0;
    RTCRay16& packet = rays_.next(lane);
    fill_lane(packet, lane, origin, direction, max_distance);
    return rays_.size() - 1;
}

// Embree marks an occluded ray by setting tfar to -inf.
bool OcclusionBatch::occluded(std::size_t index) const {
    return rays_.packet(index).tfar[index % PacketBuffer<RTCRay16>::width] < 0.0f;
}

} // namespace krender
