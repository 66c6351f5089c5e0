// What a scene file says moves, and the cameras it holds: the tree of nodes
// that place meshes and cameras, the keys that move nodes over time, and,
// for the meshes those nodes carry, their vertices in their node's own frame
// so that they can be placed again at any time (scene/scene_at_time.h).
// Scene::meshes hold every mesh placed by the file's own node transforms.
#ifndef KELMORA_RENDER_SCENE_ANIMATION_H
#define KELMORA_RENDER_SCENE_ANIMATION_H

#include "common/vec3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace krender {

// An affine transform acting on column vectors: row r, column c is m[r][c],
// and the translation is the last column.
struct Matrix4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct Quaternion {
    float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
};

// Key times are in seconds from the start of the animation, in increasing
// order (equal times allowed), every value finite.
struct VectorKey {
    double seconds = 0.0;
    Vec3 value;
};

struct RotationKey {
    double seconds = 0.0;
    Quaternion value;
};

// Where a node is over time, in its parent's frame: translation, rotation
// and scale, each with at least one key. The node's transform at a time is
// translation * rotation * scale, and replaces its rest transform.
struct NodeChannel {
    std::vector<VectorKey> positions;
    std::vector<RotationKey> rotations;
    std::vector<VectorKey> scalings;
};

struct SceneNode {
    std::int32_t parent = -1;  // an earlier node of SceneAnimation::nodes; -1 for the root
    Matrix4 rest;              // in the parent's frame, where no channel moves it
    std::int32_t channel = -1; // index into SceneAnimation::channels, or -1
};

// A mesh some channel moves (its node's or an ancestor's): its vertices in
// its node's frame, as many as Scene::meshes[mesh] has.
struct AnimatedMesh {
    std::uint32_t mesh = 0; // index into Scene::meshes
    std::uint32_t node = 0; // index into SceneAnimation::nodes
    std::vector<Vec3> positions;
    std::vector<Vec3> normals; // per vertex, not necessarily of unit length, or empty
};

// A camera the file holds, in its node's frame (the world's when node is
// -1). horizontal_fov is the full angle from the left edge of the picture
// to the right, in radians; aspect is the picture's width over its height,
// 0 where the file gives none. Values are as the file has them, usable or
// not: scene/scene_cameras.h checks them when the camera is picked.
struct SceneCamera {
    std::string name;
    std::int32_t node = -1;
    Vec3 position;
    Vec3 forward{0.0f, 0.0f, -1.0f};
    Vec3 up{0.0f, 1.0f, 0.0f};
    float horizontal_fov = 0.0f;
    float aspect = 0.0f;
};

// Frame 1 shows the scene at 0 s and frame F at (F - 1) / frames_per_second.
constexpr double default_frames_per_second = 24.0;

// Empty nodes when the file has neither cameras nor animation.
struct SceneAnimation {
    std::vector<SceneNode> nodes;
    std::vector<NodeChannel> channels;
    std::vector<AnimatedMesh> meshes;
    // The file's own frame rate where it states one, else 24.
    double frames_per_second = default_frames_per_second;
    bool frame_rate_from_file = false;
};

} // namespace krender

#endif
