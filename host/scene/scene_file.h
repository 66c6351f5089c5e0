// Scenes from files, through Assimp, in any format one of its readers
// recognises by the file's content. This runs Assimp in the calling process;
// scene/scene_reader.h runs it in a child process under limits.
#ifndef KELMORA_RENDER_SCENE_SCENE_FILE_H
#define KELMORA_RENDER_SCENE_SCENE_FILE_H

#include "scene/scene.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace krender {

// Far enough for any real scene, and far inside what Embree can trace even
// after the camera backs off to frame it.
constexpr float farthest_scene_coordinate = 1e15f;
// Keeps a file that instances one mesh very many times from taking all memory.
constexpr std::size_t most_scene_triangles = 50'000'000;

// Whether a point lies within ±farthest_scene_coordinate (false for NaN).
inline bool is_placeable(Vec3 p) {
    return std::fabs(p.x) <= farthest_scene_coordinate &&
           std::fabs(p.y) <= farthest_scene_coordinate &&
           std::fabs(p.z) <= farthest_scene_coordinate;
}

// Every triangle of every mesh, placed by its node's transforms, with its
// material's base colour (the diffuse colour where there is none), its
// base-colour texture (a path beside the scene file, or the image bytes the
// file carries), the file's normals where they are usable (faces without
// them are flat), vertex colours and the texture's coordinates.
// Throws std::runtime_error "scene PATH: reason" for a file that is missing,
// unreadable, of no format Assimp reads, corrupt, or without a triangle, and
// std::bad_alloc when reading it runs out of memory.
Scene load_scene_file(const std::string& path);

// The same for a file's bytes; `extension` (".obj", ".glb", ...) is the first
// guess at the format and `name` is what the errors call it. Files a scene
// refers to (an OBJ's MTL, a glTF's buffers, textures) are looked for in the
// current folder.
Scene load_scene_bytes(const void* data, std::size_t size, const std::string& extension,
                       const std::string& name);

// The file name extensions of the formats Assimp reads, without the dot.
std::vector<std::string> scene_file_extensions();

} // namespace krender

#endif
