// The reply a scene reader sends back over its pipe: either a scene (meshes
// with positions, normals, vertex colours, texture coordinates and indices,
// materials, texture references) or the one-line reason it refused the file.
// Both ends are this program on one machine, so numbers are in its own byte
// order; the reading end still trusts nothing it receives.
#ifndef KELMORA_RENDER_SCENE_WIRE_H
#define KELMORA_RENDER_SCENE_WIRE_H

#include "common/reply_bytes.h"
#include "scene/scene.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace krender {

// The longest refusal a reply may carry, in bytes.
constexpr std::size_t longest_refusal = 1024;
// The widest and tallest raw texture a reply may carry, in texels.
constexpr std::uint32_t largest_raw_texture_side = 1u << 16;

std::vector<std::uint8_t> encode_scene_reply(const Scene& scene);
std::vector<std::uint8_t> encode_refusal_reply(const std::string& reason);

// What a reply says: a refusal's reason (a scene with no meshes then), or a
// scene whose every count fits the bytes received, every index and reference
// is in range, every number finite (positions within ±1e15, normals of unit
// length, colours within 0..1), with at least one triangle. Throws
// MalformedReply otherwise.
struct SceneReply {
    Scene scene;
    std::string refusal; // empty for a scene
};
SceneReply decode_reply(const std::uint8_t* data, std::size_t size);

} // namespace krender

#endif
