// The cameras and the animation of a scene Assimp has read, gathered as the
// scene reader places the scene's nodes (scene/scene_file.cpp).
#ifndef KELMORA_RENDER_SCENE_FILE_ANIMATION_H
#define KELMORA_RENDER_SCENE_FILE_ANIMATION_H

#include "scene/scene.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct aiMesh;
struct aiNode;
struct aiScene;

namespace krender {

// More nodes than any real scene that moves or holds a camera has; keeps the
// reply's size in bounds.
constexpr std::size_t most_scene_nodes = 1u << 22;
constexpr std::size_t most_scene_cameras = 1u << 16;
// Keys of one kind for one node.
constexpr std::size_t most_channel_keys = 1u << 24;
constexpr std::size_t longest_camera_name = 1024;

class FileAnimation {
  public:
    // Reads the animations' channels; `name` is what errors call the file.
    FileAnimation(const aiScene& source, std::string name);

    // Notes a node whose parent (-1 for the root) was noted before it, and
    // returns its index.
    std::uint32_t add_node(const aiNode& node, std::int32_t parent);

    // Whether a channel moves the node or one of its ancestors.
    bool is_animated(std::uint32_t node) const { return animated_[node]; }

    // Keeps the vertices of Scene::meshes[mesh_index] in the frame of its
    // node, an animated one.
    void add_mesh(const aiMesh& source, std::uint32_t mesh_index, std::uint32_t node);

    // Moves the cameras and the animation into `scene`.
    void finish(Scene& scene);

  private:
    void add_channels();
    void add_cameras(Scene& scene) const;

    const aiScene& source_;
    std::string name_;
    SceneAnimation animation_;
    std::unordered_map<const aiNode*, std::int32_t> channel_of_;
    std::unordered_map<const aiNode*, std::uint32_t> index_of_;
    std::vector<bool> animated_;
    // Nodes are kept only for a scene with cameras or channels.
    bool keeps_nodes_ = false;
};

} // namespace krender

#endif
