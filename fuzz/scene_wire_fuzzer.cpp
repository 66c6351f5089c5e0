// Fuzzes the parent's reading of a scene reader's reply: any bytes must be
// turned down as MalformedReply, or give a refusal, or give a scene whose
// every index, count and number the renderer can use, which then encodes
// and decodes to the same bytes.
#include "fuzz_check.h"
#include "scene/scene_wire.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace krender;

void check_scene(const Scene& scene) {
    CHECK(!scene.meshes.empty() && !scene.materials.empty());
    for (const Material& material : scene.materials) {
        CHECK(material.texture >= -1 &&
              material.texture < static_cast<std::int64_t>(scene.textures.size()));
    }
    for (const Mesh& mesh : scene.meshes) {
        CHECK(mesh.material < scene.materials.size());
        CHECK(!mesh.indices.empty() && mesh.indices.size() % 3 == 0);
        for (const std::uint32_t index : mesh.indices) {
            CHECK(index < mesh.positions.size());
        }
        for (const Vec3& position : mesh.positions) {
            CHECK(is_finite(position));
        }
        CHECK(mesh.normals.empty() || mesh.normals.size() == mesh.positions.size());
        CHECK(mesh.colours.empty() || mesh.colours.size() == mesh.positions.size());
        CHECK(mesh.uvs.empty() || mesh.uvs.size() == mesh.positions.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SceneReply reply;
    try {
        reply = decode_reply(data, size);
    } catch (const MalformedReply&) {
        return 0;
    }
    if (!reply.refusal.empty()) {
        CHECK(reply.refusal.find('\n') == std::string::npos);
        return 0;
    }
    check_scene(reply.scene);
    const std::vector<std::uint8_t> again = encode_scene_reply(reply.scene);
    CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
    return 0;
}
