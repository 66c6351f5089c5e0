/*
 * Poses an animated scene at a time in seconds. node_transforms_at samples each node's keyframe
 * channel, or takes its rest matrix, builds translation·rotation·scale, and multiplies it under
 * its parent's world matrix. place_scene_at then rewrites each animated mesh's positions and
 * normals in scene.meshes from its local copy and its node's matrix. moving_nodes looks for keys
 * that vary, so callers can tell whether meshes or a camera change over time. Both walks read a
 * parent's entry while filling a child's, so each node's parent must come earlier in
 * animation.nodes.
 */
#include "scene/scene_at_time.h"

#include "common/errors.h"
#include "scene/scene_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>

namespace krender {

namespace {

// Rotations closer than this are mixed linearly: the arc's sine would lose
// its precision.
const double nearly_parallel_rotations = 0.9995;

// Rotations are mixed in double precision.
struct Rotation64 {
    double w, x, y, z;
};

Rotation64 widened(Quaternion q) {
    return {static_cast<double>(q.w), static_cast<double>(q.x), static_cast<double>(q.y),
            static_cast<double>(q.z)};
}

double dot(const Rotation64& a, const Rotation64& b) {
    return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
}

// Of unit length; no rotation for a quaternion of length 0.
Quaternion normalized(const Rotation64& q) {
    const double size = std::sqrt(dot(q, q));
    // !(size > 0) also catches a NaN length, so a quaternion holding a NaN also becomes the
    // default.
    if (!(size > 0.0)) {
        return {};
    }
    return {static_cast<float>(q.w / size), static_cast<float>(q.x / size),
            static_cast<float>(q.y / size), static_cast<float>(q.z / size)};
}

Quaternion slerp(Quaternion from, Quaternion to, double f) {
    const Rotation64 a = widened(from);
    Rotation64 b = widened(to);
    double cosine = dot(a, b);
    // q and −q are the same rotation; flipping b when the 4D angle is obtuse makes the mix take
    // the shorter arc.
    if (cosine < 0.0) {
        b = {-b.w, -b.x, -b.y, -b.z};
        cosine = -cosine;
    }
    double from_a = 1.0 - f;
    double from_b = f;
    // Worked case: cosine 0 at f 0.5 gives angle π/2 and both weights sin(π/4) ≈ 0.707. The result
    // is normalized either way, which also covers the linear branch.
    if (cosine < nearly_parallel_rotations) {
        const double angle = std::acos(cosine);
        const double sine = std::sin(angle);
        from_a = std::sin((1.0 - f) * angle) / sine;
        from_b = std::sin(f * angle) / sine;
    }
    return normalized({from_a * a.w + from_b * b.w, from_a * a.x + from_b * b.x,
                       from_a * a.y + from_b * b.y, from_a * a.z + from_b * b.z});
}

Vec3 mix_vectors(Vec3 a, Vec3 b, double f) {
    return lerp(a, b, static_cast<float>(f));
}

// The keys' value at `seconds`, held at the ends.
template <typename Key, typename Mix>
auto sample(const std::vector<Key>& keys, double seconds, Mix mix) {
    // keys must not be empty. A time at or past either end returns that key's value, so the search
    // below only runs strictly inside the span.
    if (seconds <= keys.front().seconds) {
        return keys.front().value;
    }
    if (seconds >= keys.back().seconds) {
        return keys.back().value;
    }
    // keys must be sorted by seconds. upper_bound finds the first key later than seconds, which
    // here exists and is not the first key. With keys at 0 s and 2 s, a time of 0.5 s gives before
    // at 0 s and a fraction of 0.25. Keys that share a time resolve to the last of them as before.
    const auto next =
        std::upper_bound(keys.begin(), keys.end(), seconds,
                         [](double time, const Key& key) { return time < key.seconds; });
    const Key& before = *(next - 1);
    const double fraction = (seconds - before.seconds) / (next->seconds - before.seconds);
    return mix(before.value, next->value, fraction);
}

// translation * rotation * scale.
Matrix4 trs(Vec3 translation, Quaternion rotation_key, Vec3 scale) {
    const Quaternion q = normalized(widened(rotation_key));
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    const float rotation[3][3] = {{1.0f - 2.0f * (yy + zz), 2.0f * (xy - wz), 2.0f * (xz + wy)},
                                  {2.0f * (xy + wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz - wx)},
                                  {2.0f * (xz - wy), 2.0f * (yz + wx), 1.0f - 2.0f * (xx + yy)}};
    const float scales[3] = {scale.x, scale.y, scale.z};
    const float moves[3] = {translation.x, translation.y, translation.z};
    Matrix4 m;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            // Scaling column j by scales[j] gives R·S, so the scale acts on the vertex before the
            // rotation.
            m.m[row][column] = rotation[row][column] * scales[column];
        }
        m.m[row][3] = moves[row];
    }
    return m;
}

Matrix4 channel_transform(const NodeChannel& channel, double seconds) {
    return trs(sample(channel.positions, seconds, mix_vectors),
               sample(channel.rotations, seconds, slerp),
               sample(channel.scalings, seconds, mix_vectors));
}

// The transpose of the inverse of m's linear part, up to a positive factor:
// what normals are transformed by.
Matrix4 normal_transform(const Matrix4& m) {
    const auto& a = m.m;
    Matrix4 cofactors;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const int r1 = (row + 1) % 3, r2 = (row + 2) % 3;
            const int c1 = (column + 1) % 3, c2 = (column + 2) % 3;
            // Each entry is the 2×2 minor taken over cyclic rows and columns, whose order supplies
            // the cofactor's sign. The cofactor matrix equals det·(inverse)ᵀ, so no division is
            // needed, and a singular transform yields zero normals that place_mesh catches.
            // Example: scale (2,1,1) gives the diagonal (1,2,2), which is 2 × (0.5,1,1).
            cofactors.m[row][column] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
        cofactors.m[row][3] = 0.0f;
    }
    const float determinant =
        a[0][0] * cofactors.m[0][0] + a[0][1] * cofactors.m[0][1] + a[0][2] * cofactors.m[0][2];
    // A mirroring transform has a negative determinant; negating keeps the factor positive, so
    // results point the way the true inverse transpose sends them.
    if (determinant < 0.0f) {
        for (auto& row : cofactors.m) {
            for (float& value : row) {
                value = -value;
            }
        }
    }
    return cofactors;
}

std::string seconds_text(double seconds) {
    std::ostringstream text;
    // Nine significant digits; frame 2 at 24 fps reads "0.0416666667 s".
    text << std::setprecision(9) << seconds << " s";
    return text.str();
}

void place_mesh(Mesh& mesh, const AnimatedMesh& local, const Matrix4& world, double seconds) {
    for (std::size_t i = 0; i < local.positions.size(); ++i) {
        // mesh.positions must already hold as many vertices as local.positions. Each one is
        // overwritten by index from the untouched local copy, so repeated calls never compound.
        mesh.positions[i] = transform_point(world, local.positions[i]);
        if (!is_placeable(mesh.positions[i])) {
            fail("scene animation",
                 "at " + seconds_text(seconds) + " a vertex is not a finite number within ±1e15");
        }
    }
    mesh.normals.clear();
    const Matrix4 normals = normal_transform(world);
    for (const Vec3& normal : local.normals) {
        const Vec3 placed = transform_direction(normals, normal);
        const float size = length(placed);
        // One normal that vanishes or overflows drops them all, leaving the mesh flat-shaded at
        // this time; the next call rebuilds them from local.normals.
        if (!(size > 0.0f) || !std::isfinite(size)) {
            mesh.normals.clear();
            return;
        }
        mesh.normals.push_back(placed * (1.0f / size));
    }
}

template <typename Key> bool keys_vary(const std::vector<Key>& keys) {
    const auto same = [&](const Key& key) {
        // Values are compared as bits, so 0.0 and −0.0, or q and −q, count as varying.
        // Bit-identical keys sample to the same value at every time.
        return std::memcmp(&key.value, &keys.front().value, sizeof key.value) == 0;
    };
    return !std::all_of(keys.begin(), keys.end(), same);
}

bool channel_varies(const NodeChannel& channel) {
    return keys_vary(channel.positions) || keys_vary(channel.rotations) ||
           keys_vary(channel.scalings);
}

// Per node: whether a channel that varies moves it or one of its ancestors.
std::vector<bool> moving_nodes(const SceneAnimation& animation) {
    std::vector<bool> moving(animation.nodes.size(), false);
    for (std::size_t i = 0; i < animation.nodes.size(); ++i) {
        const SceneNode& node = animation.nodes[i];
        const bool own = node.channel >= 0 &&
                         channel_varies(animation.channels[static_cast<std::size_t>(node.channel)]);
        // A node moves when its own channel varies or its parent moves, so one varying root
        // channel marks its whole subtree.
        moving[i] = own || (node.parent >= 0 && moving[static_cast<std::size_t>(node.parent)]);
    }
    return moving;
}

} // namespace

double frame_seconds(std::int64_t frame, double frames_per_second) {
    // Frame 1 is at 0 s; frame 25 at 24 fps is at 1 s.
    return static_cast<double>(frame - 1) / frames_per_second;
}

Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 product;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                // a·b applies b first, so world[parent]·local places a child in its parent's
                // frame.
                sum += a.m[row][k] * b.m[k][column];
            }
            product.m[row][column] = sum;
        }
    }
    return product;
}

Vec3 transform_point(const Matrix4& m, Vec3 p) {
    // Takes p with w = 1 and ignores row 3, treating the matrix as affine.
    return transform_direction(m, p) + Vec3{m.m[0][3], m.m[1][3], m.m[2][3]};
}

Vec3 transform_direction(const Matrix4& m, Vec3 v) {
    const auto row = [&](int r) { return m.m[r][0] * v.x + m.m[r][1] * v.y + m.m[r][2] * v.z; };
    return {row(0), row(1), row(2)};
}

std::vector<Matrix4> node_transforms_at(const SceneAnimation& animation, double seconds) {
    std::vector<Matrix4> world(animation.nodes.size());
    for (std::size_t i = 0; i < animation.nodes.size(); ++i) {
        const SceneNode& node = animation.nodes[i];
        const Matrix4 local =
            node.channel >= 0
                ? channel_transform(animation.channels[static_cast<std::size_t>(node.channel)],
                                    seconds)
                : node.rest;
        world[i] = node.parent >= 0 ? multiply(world[static_cast<std::size_t>(node.parent)], local)
                                    : local;
    }
    return world;
}

void place_scene_at(Scene& scene, double seconds) {
    // Returns before the time is checked, so a scene with no moving meshes accepts any time.
    if (scene.animation.meshes.empty()) {
        return;
    }
    if (!std::isfinite(seconds)) {
        fail("scene animation", "the time is not a finite number");
    }
    const std::vector<Matrix4> world = node_transforms_at(scene.animation, seconds);
    for (const AnimatedMesh& local : scene.animation.meshes) {
        place_mesh(scene.meshes[local.mesh], local, world[local.node], seconds);
    }
}

bool scene_meshes_move(const Scene& scene) {
    const std::vector<bool> moving = moving_nodes(scene.animation);
    return std::any_of(scene.animation.meshes.begin(), scene.animation.meshes.end(),
                       [&](const AnimatedMesh& mesh) { return moving[mesh.node]; });
}

bool scene_camera_moves(const Scene& scene, const SceneCamera& camera) {
    // A camera with no node (camera.node < 0) never moves. Each call recomputes moving_nodes for
    // the whole animation.
    return camera.node >= 0 && moving_nodes(scene.animation)[static_cast<std::size_t>(camera.node)];
}

} // namespace krender
