// What the renderer traces: triangle meshes with one material each, and the
// lighting around them. The built-in scene fills it in code, the scene-file
// reader from a file.
#ifndef KELMORA_RENDER_SCENE_SCENE_H
#define KELMORA_RENDER_SCENE_SCENE_H

#include "common/vec3.h"
#include "image/texture_source.h"
#include "scene/animation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krender {

struct Material {
    Vec3 base_colour{0.7f, 0.7f, 0.7f}; // linear albedo
    // A checker alternates base_colour and checker_colour in world-space
    // cubes of checker_size; 0 turns it off.
    Vec3 checker_colour{0.0f, 0.0f, 0.0f};
    float checker_size = 0.0f;
    // Index into Scene::textures, or -1: a texture that gives the colour where
    // the mesh has texture coordinates, multiplied by base_colour if
    // texture_times_colour (else base_colour stands in for a texture that
    // could not be read).
    std::int32_t texture = -1;
    bool texture_times_colour = true;
};

struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;          // per vertex, or empty for flat shading
    std::vector<std::uint32_t> indices; // three per triangle
    std::vector<Vec3> colours;          // per vertex (linear, 0..1), or empty
    std::vector<TexCoord> uvs;          // per vertex, or empty
    std::uint32_t material = 0;
};

// Looks textures up by index (see scene/texture_lookup.h).
class TextureLookup;

struct Lighting {
    // Unit, towards the sun: high, over the right shoulder of a camera that
    // looks down -z, so shadows fall back and to the left.
    Vec3 sun_direction = normalize(Vec3{0.55f, 0.6f, 0.45f});
    // What a white surface facing the sun reflects of it.
    Vec3 sun_strength{1.0f, 0.95f, 0.85f};
    float sun_angular_radius = 0.03f; // radians; widens shadow penumbras
    Vec3 sky_zenith{0.12f, 0.3f, 0.75f};
    Vec3 sky_horizon{0.55f, 0.65f, 0.8f};
    Vec3 ground{0.35f, 0.33f, 0.3f}; // what rays below the horizon see
    Vec3 bounce{0.22f, 0.21f, 0.2f}; // light arriving from other surfaces
};

struct Scene {
    std::vector<Material> materials;
    std::vector<Mesh> meshes;
    std::vector<TextureSource> textures;
    // Set once the textures are opened; null until then, and when there are none.
    std::shared_ptr<const TextureLookup> texture_lookup;
    Lighting lighting;
    // The file's cameras, in its order.
    std::vector<SceneCamera> cameras;
    SceneAnimation animation;
};

} // namespace krender

#endif
