/*
 * Turns a Scene or a refusal into the bytes a scene reader sends its parent, and takes such bytes
 * apart again in the parent. Writer and reader walk the same order: a start mark, a kind byte,
 * then textures, materials, meshes, animation and cameras for a scene, then an end mark. Counts
 * come before the arrays they size. The reader bounds the section counts by the bytes left, and
 * checks each index against sections already read. Every breach throws MalformedReply through
 * require.
 */
#include "scene/scene_wire.h"

#include "scene/file_animation.h"
#include "scene/scene_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace krender {

namespace {

// These are the start and end marks of every reply; decode_reply refuses a reply that lacks
// either.
const char magic[4] = {'K', 'S', 'R', '2'};
const char trailer[4] = {'E', 'N', 'D', '.'};
// The byte after the start mark. decode_reply refuses any value besides these two.
enum ReplyKind : std::uint8_t { scene_kind = 0, refusal_kind = 1 };
// Bits of a mesh's parts byte. put_mesh sets a bit only when its array is non-empty, and the
// reader refuses any other bit.
enum MeshParts : std::uint8_t { has_normals = 1, has_colours = 2, has_uvs = 4 };
const std::size_t longest_texture_path = 4096;

static_assert(sizeof(Vec3) == 3 * sizeof(float) && sizeof(TexCoord) == 2 * sizeof(float),
              "vertex arrays go over the pipe as packed floats");

// The header is 4+4+8+1 = 17 bytes, the figure get_meshes bounds its count by. The arrays follow
// with no counts of their own, because normals, colours and uvs are as many as the positions. An
// empty part adds no bytes and leaves its bit clear.
void put_mesh(ReplyWriter& out, const Mesh& mesh) {
    out.put(mesh.material);
    out.put(static_cast<std::uint32_t>(mesh.positions.size()));
    out.put(static_cast<std::uint64_t>(mesh.indices.size()));
    const std::uint8_t parts = (mesh.normals.empty() ? 0 : has_normals) |
                               (mesh.colours.empty() ? 0 : has_colours) |
                               (mesh.uvs.empty() ? 0 : has_uvs);
    out.put(parts);
    out.put_array(mesh.positions);
    out.put_array(mesh.normals);
    out.put_array(mesh.colours);
    out.put_array(mesh.uvs);
    out.put_array(mesh.indices);
}

// Each key is written as its time and then its value, after a 32-bit count, the order get_keys
// reads them back in.
template <typename Key> void put_keys(ReplyWriter& out, const std::vector<Key>& keys) {
    out.put(static_cast<std::uint32_t>(keys.size()));
    for (const Key& key : keys) {
        out.put(key.seconds);
        out.put(key.value);
    }
}

// Channels go first, then nodes, then moving meshes, because nodes name channels and moving meshes
// name nodes. get_animation reads them in this same order.
void put_animation(ReplyWriter& out, const SceneAnimation& animation) {
    out.put(static_cast<std::uint32_t>(animation.channels.size()));
    for (const NodeChannel& channel : animation.channels) {
        put_keys(out, channel.positions);
        put_keys(out, channel.rotations);
        put_keys(out, channel.scalings);
    }
    out.put(static_cast<std::uint32_t>(animation.nodes.size()));
    for (const SceneNode& node : animation.nodes) {
        out.put(node.parent);
        out.put(node.rest);
        out.put(node.channel);
    }
    out.put(static_cast<std::uint32_t>(animation.meshes.size()));
    for (const AnimatedMesh& mesh : animation.meshes) {
        out.put(mesh.mesh);
        out.put(mesh.node);
        out.put(static_cast<std::uint8_t>(mesh.normals.empty() ? 0 : has_normals));
        out.put_array(mesh.positions);
        out.put_array(mesh.normals);
    }
    out.put(animation.frames_per_second);
    out.put(static_cast<std::uint8_t>(animation.frame_rate_from_file ? 1 : 0));
}

// Camera numbers are sent as they are; the reader checks only the name and the node.
void put_cameras(ReplyWriter& out, const std::vector<SceneCamera>& cameras) {
    out.put(static_cast<std::uint32_t>(cameras.size()));
    for (const SceneCamera& camera : cameras) {
        out.put_text(camera.name);
        out.put(camera.node);
        out.put(camera.position);
        out.put(camera.forward);
        out.put(camera.up);
        out.put(camera.horizontal_fov);
        out.put(camera.aspect);
    }
}

void put_header(ReplyWriter& out, ReplyKind kind) {
    out.put_bytes(magic, sizeof magic);
    out.put(static_cast<std::uint8_t>(kind));
}

// Textures come before materials and materials before meshes, because each later section refers to
// the earlier one by index. The end mark lets the reader tell a whole reply from a cut one.
void put_scene(ReplyWriter& out, const Scene& scene) {
    put_header(out, scene_kind);
    out.put(static_cast<std::uint32_t>(scene.textures.size()));
    for (const TextureSource& texture : scene.textures) {
        out.put_text(texture.path);
        out.put(texture.raw_width);
        out.put(texture.raw_height);
        out.put(static_cast<std::uint64_t>(texture.bytes.size()));
        out.put_array(texture.bytes);
    }
    out.put(static_cast<std::uint32_t>(scene.materials.size()));
    for (const Material& material : scene.materials) {
        out.put(material.base_colour);
        out.put(material.texture);
        out.put(static_cast<std::uint8_t>(material.texture_times_colour ? 1 : 0));
    }
    out.put(static_cast<std::uint32_t>(scene.meshes.size()));
    for (const Mesh& mesh : scene.meshes) {
        put_mesh(out, mesh);
    }
    put_animation(out, scene.animation);
    put_cameras(out, scene.cameras);
    out.put_bytes(trailer, sizeof trailer);
}

} // namespace

// Counted first, so that the reply is written into one allocation of its
// size: a large scene's reply is not copied again as it grows.
std::vector<std::uint8_t> encode_scene_reply(const Scene& scene) {
    ReplyWriter counter(true);
    put_scene(counter, scene);
    ReplyWriter out(false);
    out.reserve(counter.size());
    // This pass has the same scene and the same put_scene as the counting pass, so it writes the
    // counted number of bytes.
    put_scene(out, scene);
    return out.take();
}

std::vector<std::uint8_t> encode_refusal_reply(const std::string& reason) {
    ReplyWriter out(false);
    put_header(out, refusal_kind);
    // A reason longer than longest_refusal is cut to that length, the most decode_reply reads; a
    // shorter reason is kept whole.
    out.put_text(reason.substr(0, longest_refusal));
    out.put_bytes(trailer, sizeof trailer);
    return out.take();
}

namespace {

bool is_unit_value(float value) {
    return value >= 0.0f && value <= 1.0f; // false for NaN
}

// Every decoding check goes through here, so each failure is a MalformedReply that carries its own
// description.
void require(bool holds, const char* what) {
    if (!holds) {
        throw MalformedReply(what);
    }
}

// One line of printable text, as the refusal will be shown.
std::string printable(std::string text) {
    // Bytes below 0x20 and the byte 0x7f become spaces, so "a\nb" shows as "a b". The unsigned
    // cast keeps bytes from 0x80 up, so multibyte text passes unchanged.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    return text;
}

// Raw texels are as many as the sizes say, four bytes each; an encoded
// image has no sizes.
void check_texels(const TextureSource& texture) {
    // A width of 0 marks an encoded image, whose height must then be 0 as well.
    if (texture.raw_width == 0) {
        require(texture.raw_height == 0, "raw texels with a height but no width");
        return;
    }
    require(texture.raw_width <= largest_raw_texture_side &&
                texture.raw_height <= largest_raw_texture_side,
            "raw texels wider or taller than a texture may be");
    // The product of two 32-bit sides always fits in 64 bits. For example, 2 by 3 gives 6 texels,
    // so exactly 24 bytes are required.
    const std::uint64_t texels = std::uint64_t{texture.raw_width} * texture.raw_height;
    require(texels > 0 && texels * 4 == texture.bytes.size(),
            "raw texels that are not as many as their sizes say");
}

std::vector<TextureSource> get_textures(ReplyReader& in) {
    const auto count = in.get<std::uint32_t>();
    // Every texture takes at least its path's size, its two sides and its
    // byte count.
    require(count <= in.left() / 20, "more textures than the reply holds");
    // Because the count is bounded by the bytes left, a bogus count cannot allocate a huge vector
    // before any texture is read.
    std::vector<TextureSource> textures(count);
    for (TextureSource& texture : textures) {
        texture.path = in.get_text(longest_texture_path, "a texture path");
        require(!texture.path.empty() && texture.path.find('\0') == std::string::npos,
                "a texture path that is empty or holds a NUL");
        texture.raw_width = in.get<std::uint32_t>();
        texture.raw_height = in.get<std::uint32_t>();
        texture.bytes = in.get_array<std::uint8_t>(in.get<std::uint64_t>(), "texture bytes");
        check_texels(texture);
    }
    return textures;
}

std::vector<Material> get_materials(ReplyReader& in, std::size_t textures) {
    const auto count = in.get<std::uint32_t>();
    require(count >= 1, "no material");
    // Each material takes 12 bytes of colour, 4 of texture index and 1 flag byte, and that bounds
    // the count.
    require(count <= in.left() / (sizeof(Vec3) + sizeof(std::int32_t) + 1),
            "more materials than the reply holds");
    std::vector<Material> materials(count);
    for (Material& material : materials) {
        const auto colour = in.get<Vec3>();
        require(is_unit_value(colour.x) && is_unit_value(colour.y) && is_unit_value(colour.z),
                "a material colour outside 0..1");
        material.base_colour = colour;
        material.texture = in.get<std::int32_t>();
        // -1 is accepted as well as an index into the textures read before, so with 2 textures
        // only -1, 0 and 1 pass. The size is compared as int64 so that -1 stays negative.
        require(material.texture >= -1 && material.texture < static_cast<std::int64_t>(textures),
                "a material that refers to a texture that does not exist");
        const auto times_colour = in.get<std::uint8_t>();
        // Only 0 or 1 is accepted, so a flag byte of 2 is malformed rather than true.
        require(times_colour <= 1, "a material flag that is neither 0 nor 1");
        material.texture_times_colour = times_colour == 1;
    }
    return materials;
}

void check_mesh(const Mesh& mesh) {
    for (const Vec3& position : mesh.positions) {
        // is_placeable also refuses NaN and infinity, because fabs of either fails the comparison.
        require(is_placeable(position), "a vertex that is not a finite number within ±1e15");
    }
    for (const Vec3& normal : mesh.normals) {
        // The length may differ from 1 by less than 0.001, so 1.0005 passes and 1.01 fails.
        require(std::fabs(length(normal) - 1.0f) < 1e-3f, "a normal that is not of unit length");
    }
    for (const Vec3& colour : mesh.colours) {
        require(is_unit_value(colour.x) && is_unit_value(colour.y) && is_unit_value(colour.z),
                "a vertex colour outside 0..1");
    }
    for (const TexCoord& uv : mesh.uvs) {
        require(std::isfinite(uv.u) && std::isfinite(uv.v),
                "a texture coordinate that is not finite");
    }
    // For example, 6 corners make 2 triangles, while 0 or 7 corners are refused.
    require(!mesh.indices.empty() && mesh.indices.size() % 3 == 0,
            "a mesh whose corners do not make whole triangles");
    // Each corner must name one of the mesh's own vertices, so 3 positions allow indices 0 to 2
    // only.
    for (const std::uint32_t index : mesh.indices) {
        require(index < mesh.positions.size(),
                "a corner that refers to a vertex that does not exist");
    }
}

template <typename T>
std::vector<T> get_vertex_part(ReplyReader& in, bool present, std::uint32_t vertices,
                               const char* what) {
    // An absent part reads no bytes and yields an empty array, which matches put_mesh clearing the
    // bit for an empty part.
    return present ? in.get_array<T>(vertices, what) : std::vector<T>{};
}

Mesh get_mesh(ReplyReader& in, std::size_t materials) {
    Mesh mesh;
    mesh.material = in.get<std::uint32_t>();
    require(mesh.material < materials, "a mesh that refers to a material that does not exist");
    const auto vertices = in.get<std::uint32_t>();
    const auto corners = in.get<std::uint64_t>();
    const auto parts = in.get<std::uint8_t>();
    // A byte with any bit outside the three parts, such as 8, is refused.
    require((parts & ~(has_normals | has_colours | has_uvs)) == 0, "an unknown mesh part");
    mesh.positions = in.get_array<Vec3>(vertices, "vertices");
    mesh.normals = get_vertex_part<Vec3>(in, (parts & has_normals) != 0, vertices, "normals");
    mesh.colours = get_vertex_part<Vec3>(in, (parts & has_colours) != 0, vertices, "colours");
    mesh.uvs =
        get_vertex_part<TexCoord>(in, (parts & has_uvs) != 0, vertices, "texture coordinates");
    mesh.indices = in.get_array<std::uint32_t>(corners, "corners");
    // The checks run after all arrays are read because corners are checked against the number of
    // positions.
    check_mesh(mesh);
    return mesh;
}

std::vector<Mesh> get_meshes(ReplyReader& in, std::size_t materials) {
    const auto count = in.get<std::uint32_t>();
    require(count >= 1, "no mesh");
    // Every mesh takes at least its header.
    require(count <= in.left() / 17, "more meshes than the reply holds");
    std::vector<Mesh> meshes;
    meshes.reserve(count);
    std::size_t triangles = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        meshes.push_back(get_mesh(in, materials));
        // The running total is checked after each mesh, so decoding stops at the first mesh that
        // takes the scene past most_scene_triangles.
        triangles += meshes.back().indices.size() / 3;
        require(triangles <= most_scene_triangles, "more triangles than a scene may have");
    }
    return meshes;
}

bool is_finite_value(Vec3 v) {
    return is_finite(v);
}

bool is_finite_value(Quaternion q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// At least one key, in order of time, every time and value finite.
template <typename Key, typename Value> std::vector<Key> get_keys(ReplyReader& in) {
    const auto count = in.get<std::uint32_t>();
    require(count >= 1 && count <= most_channel_keys, "a channel without keys, or too many");
    // Each key takes 8 bytes of time plus its value, so a Vec3 key takes 20 bytes.
    require(count <= in.left() / (sizeof(double) + sizeof(Value)),
            "more keys than the reply holds");
    std::vector<Key> keys(count);
    for (Key& key : keys) {
        key.seconds = in.get<double>();
        key.value = in.get<Value>();
        require(std::isfinite(key.seconds) && is_finite_value(key.value),
                "a key that is not a finite number");
    }
    for (std::size_t i = 1; i < keys.size(); ++i) {
        // Equal times pass, so keys at 0, 0 and 1 s are in order, while 1 s then 0 s is refused.
        require(keys[i - 1].seconds <= keys[i].seconds, "keys out of order of time");
    }
    return keys;
}

std::vector<NodeChannel> get_channels(ReplyReader& in) {
    const auto count = in.get<std::uint32_t>();
    // Every channel takes at least three counts and three keys.
    require(count <= most_scene_nodes && count <= in.left() / 72,
            "more channels than the reply holds");
    // The count is bounded by most_scene_nodes and by the bytes left before any channel is
    // allocated.
    std::vector<NodeChannel> channels(count);
    for (NodeChannel& channel : channels) {
        channel.positions = get_keys<VectorKey, Vec3>(in);
        channel.rotations = get_keys<RotationKey, Quaternion>(in);
        channel.scalings = get_keys<VectorKey, Vec3>(in);
    }
    return channels;
}

// Parents come before their children. A transform may hold any number: one
// that does not place anything usable is refused when it is used.
std::vector<SceneNode> get_nodes(ReplyReader& in, std::size_t channels) {
    const auto count = in.get<std::uint32_t>();
    // Each node takes 8 bytes for its parent and channel indices plus its matrix.
    require(count <= most_scene_nodes && count <= in.left() / (8 + sizeof(Matrix4)),
            "more nodes than the reply holds");
    std::vector<SceneNode> nodes(count);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].parent = in.get<std::int32_t>();
        nodes[i].rest = in.get<Matrix4>();
        nodes[i].channel = in.get<std::int32_t>();
        // A parent must have a lower index, so node 0 can only have -1 and node 1 can have -1 or
        // 0. This also rules out cycles.
        require(nodes[i].parent >= -1 && nodes[i].parent < static_cast<std::int64_t>(i),
                "a node whose parent does not come before it");
        // -1 is accepted as well as an index into the channels read before.
        require(nodes[i].channel >= -1 && nodes[i].channel < static_cast<std::int64_t>(channels),
                "a node that refers to a channel that does not exist");
    }
    return nodes;
}

bool all_finite(const std::vector<Vec3>& values) {
    return std::all_of(values.begin(), values.end(), [](Vec3 v) { return is_finite(v); });
}

std::vector<AnimatedMesh> get_animated_meshes(ReplyReader& in, const std::vector<Mesh>& meshes,
                                              std::size_t nodes) {
    const auto count = in.get<std::uint32_t>();
    // Each mesh may move at most once, so there cannot be more moving meshes than meshes.
    require(count <= meshes.size(), "more moving meshes than meshes");
    std::vector<AnimatedMesh> animated(count);
    // Marks the meshes already given motion, so a second entry for the same mesh is refused.
    std::vector<bool> seen(meshes.size(), false);
    for (AnimatedMesh& mesh : animated) {
        mesh.mesh = in.get<std::uint32_t>();
        mesh.node = in.get<std::uint32_t>();
        require(mesh.mesh < meshes.size() && !seen[mesh.mesh] && mesh.node < nodes,
                "a moving mesh that refers to a mesh or node that does not exist, or twice");
        seen[mesh.mesh] = true;
        const auto parts = in.get<std::uint8_t>();
        require((parts & ~has_normals) == 0, "an unknown moving mesh part");
        // The moving arrays carry no count of their own; their length is the vertex count of the
        // mesh the entry names.
        const std::size_t vertices = meshes[mesh.mesh].positions.size();
        mesh.positions = in.get_array<Vec3>(vertices, "moving vertices");
        // After the check above, parts is 0 or 1, so a non-zero value means normals follow.
        mesh.normals = get_vertex_part<Vec3>(in, parts != 0, static_cast<std::uint32_t>(vertices),
                                             "moving normals");
        // Moving data is checked only for being finite, not for range or unit length as static
        // meshes are.
        require(all_finite(mesh.positions) && all_finite(mesh.normals),
                "a moving vertex or normal that is not finite");
    }
    return animated;
}

SceneAnimation get_animation(ReplyReader& in, const std::vector<Mesh>& meshes) {
    SceneAnimation animation;
    animation.channels = get_channels(in);
    animation.nodes = get_nodes(in, animation.channels.size());
    animation.meshes = get_animated_meshes(in, meshes, animation.nodes.size());
    animation.frames_per_second = in.get<double>();
    // Zero, negative, NaN and infinite rates are all refused.
    require(animation.frames_per_second > 0.0 && std::isfinite(animation.frames_per_second),
            "a frame rate that is not a positive finite number");
    const auto from_file = in.get<std::uint8_t>();
    require(from_file <= 1, "a frame rate flag that is neither 0 nor 1");
    animation.frame_rate_from_file = from_file == 1;
    return animation;
}

// A camera's numbers are checked when it is picked; its name is one line of
// printable text.
std::vector<SceneCamera> get_cameras(ReplyReader& in, std::size_t nodes) {
    const auto count = in.get<std::uint32_t>();
    // The count is bounded by most_scene_cameras and by the bytes left.
    require(count <= most_scene_cameras && count <= in.left() / 52,
            "more cameras than the reply holds");
    std::vector<SceneCamera> cameras(count);
    for (SceneCamera& camera : cameras) {
        camera.name = in.get_text(longest_camera_name, "a camera name");
        // A name equal to its printable form holds no control bytes.
        require(printable(camera.name) == camera.name, "a camera name that is not printable");
        camera.node = in.get<std::int32_t>();
        // -1 is accepted as well as an index into the nodes read before.
        require(camera.node >= -1 && camera.node < static_cast<std::int64_t>(nodes),
                "a camera that refers to a node that does not exist");
        camera.position = in.get<Vec3>();
        camera.forward = in.get<Vec3>();
        camera.up = in.get<Vec3>();
        camera.horizontal_fov = in.get<float>();
        camera.aspect = in.get<float>();
    }
    return cameras;
}

void check_end(ReplyReader& in) {
    char end[sizeof trailer];
    in.get_bytes(end, sizeof end);
    // A reply must end exactly at the mark, so both trailing bytes and a cut reply fail.
    require(std::memcmp(end, trailer, sizeof trailer) == 0 && in.left() == 0,
            "bytes after the end, or no end mark");
}

} // namespace

// The kind byte picks the branch: a refusal carries only its text, and a scene carries its five
// sections in writing order. Both kinds must end with the trailer.
SceneReply decode_reply(const std::uint8_t* data, std::size_t size) {
    ReplyReader in(data, size);
    char start[sizeof magic];
    in.get_bytes(start, sizeof start);
    require(std::memcmp(start, magic, sizeof magic) == 0, "not a scene reader's reply");
    SceneReply reply;
    const auto kind = in.get<std::uint8_t>();
    if (kind == refusal_kind) {
        // Control bytes become spaces before the emptiness check, so a refusal made of one newline
        // becomes a single space and passes.
        reply.refusal = printable(in.get_text(longest_refusal, "a refusal"));
        require(!reply.refusal.empty(), "an empty refusal");
    } else {
        require(kind == scene_kind, "an unknown kind of reply");
        // Each section is given the sizes of the sections before it, so that its indices can be
        // checked.
        reply.scene.textures = get_textures(in);
        reply.scene.materials = get_materials(in, reply.scene.textures.size());
        reply.scene.meshes = get_meshes(in, reply.scene.materials.size());
        reply.scene.animation = get_animation(in, reply.scene.meshes);
        reply.scene.cameras = get_cameras(in, reply.scene.animation.nodes.size());
    }
    check_end(in);
    return reply;
}

} // namespace krender
