// The scene at a time: its nodes' transforms, its moving meshes placed, and
// whether anything moves at all. The same time always gives the same bits.
#ifndef KELMORA_RENDER_SCENE_SCENE_AT_TIME_H
#define KELMORA_RENDER_SCENE_SCENE_AT_TIME_H

#include "scene/scene.h"

#include <cstdint>
#include <vector>

namespace krender {

// When frame `frame` (1 for the first) is shown: (frame - 1) / frames_per_second
// seconds. Expects frame >= 1 and a positive finite rate.
double frame_seconds(std::int64_t frame, double frames_per_second);

Matrix4 multiply(const Matrix4& a, const Matrix4& b);
Vec3 transform_point(const Matrix4& m, Vec3 p);
Vec3 transform_direction(const Matrix4& m, Vec3 v);

// Every node's transform into the world at `seconds`, by index: each
// channel's keys interpolated (linearly for translation and scale, along
// the shorter great arc for rotation) and held at the first and last keys
// outside their span.
std::vector<Matrix4> node_transforms_at(const SceneAnimation& animation, double seconds);

// Places every moving mesh of the scene (SceneAnimation::meshes) where the
// animation has it at `seconds`: its positions, and its normals where they
// survive the transform (else the mesh is shaded flat at that time). Meshes
// no channel moves stay as they are. Throws std::runtime_error when the time
// is not finite or a vertex lands outside ±1e15 or on no finite point.
void place_scene_at(Scene& scene, double seconds);

// Whether some mesh is at different places at different times: false when
// only cameras move, so the traced scene can be kept from frame to frame.
bool scene_meshes_move(const Scene& scene);

// Whether the camera is at different places at different times.
bool scene_camera_moves(const Scene& scene, const SceneCamera& camera);

} // namespace krender

#endif
