#include "scene/scene_file.h"

#include "common/errors.h"
#include "common/text.h"
#include "scene/file_animation.h"
#include "scene/ply_header.h"
#include "settings/scene_formats.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace krender {

namespace fs = std::filesystem;

namespace {

const std::size_t most_triangles = most_scene_triangles;

bool is_obj(const std::string& extension) {
    return ascii_lower(extension) == ".obj";
}

// Assimp reports an unreadable file as a format error; say what it is.
void check_readable(const std::string& path) {
    std::error_code error;
    if (!fs::exists(path, error)) {
        fail("scene " + path, "no such file");
    }
    if (fs::is_directory(path, error)) {
        fail("scene " + path, "is a folder");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fail("scene " + path, std::string("cannot be read: ") + std::strerror(errno));
    }
    if (file.peek() == std::ifstream::traits_type::eof()) {
        fail("scene " + path, "is empty");
    }
}

float unit_value(float value) {
    return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

Vec3 clamped_colour(const aiColor4D& colour) {
    return {unit_value(colour.r), unit_value(colour.g), unit_value(colour.b)};
}

Material material_of(const aiMaterial& source) {
    Material material;
    aiColor4D colour;
    if (source.Get(AI_MATKEY_BASE_COLOR, colour) == aiReturn_SUCCESS ||
        source.Get(AI_MATKEY_COLOR_DIFFUSE, colour) == aiReturn_SUCCESS) {
        material.base_colour = clamped_colour(colour);
    }
    return material;
}

// A material's base-colour texture (a diffuse map where there is none): its
// path as the file gives it, and the set of texture coordinates it uses.
struct TextureReference {
    aiString path;
    unsigned uv_set = 0;
    // glTF's base colour multiplies its texture; other formats' diffuse
    // colour goes with a map only as a stand-in for when it is missing.
    bool multiplies_colour = false;
};

bool colour_texture_of(const aiMaterial& source, TextureReference& reference) {
    for (const aiTextureType type : {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}) {
        if (source.GetTexture(type, 0, &reference.path, nullptr, &reference.uv_set) ==
                aiReturn_SUCCESS &&
            reference.path.length > 0) {
            aiColor4D colour;
            reference.multiplies_colour =
                source.Get(AI_MATKEY_BASE_COLOR, colour) == aiReturn_SUCCESS;
            return true;
        }
    }
    return false;
}

// A texture path as written in a file made on any system, relative to the
// scene file's folder.
std::string texture_path(const std::string& written, const fs::path& folder) {
    std::string portable = written;
    std::replace(portable.begin(), portable.end(), '\\', '/');
    const fs::path path(portable);
    return (path.is_absolute() ? path : folder / path).lexically_normal().string();
}

// The image a scene carries inside it: an encoded image file, or raw texels
// (four bytes each, as aiTexel holds them: blue, green, red, alpha). Empty
// bytes when there is none.
TextureSource embedded_image(const aiTexture& texture, std::size_t index) {
    TextureSource image;
    image.path = "embedded image " + std::to_string(index);
    if (texture.pcData == nullptr || texture.mWidth == 0) {
        return image;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(texture.pcData);
    if (texture.mHeight == 0) {
        image.bytes.assign(bytes, bytes + texture.mWidth);
        return image;
    }
    static_assert(sizeof(aiTexel) == 4, "a raw texel is four bytes");
    const std::uint64_t texels = std::uint64_t{texture.mWidth} * texture.mHeight;
    image.bytes.assign(bytes, bytes + texels * sizeof(aiTexel));
    image.raw_width = texture.mWidth;
    image.raw_height = texture.mHeight;
    return image;
}

// Normals follow the inverse transpose; a transform that squashes a normal
// to nothing (or a file's zero normal) leaves the mesh shaded flat.
std::vector<Vec3> placed_normals(const aiMesh& source, const aiMatrix4x4& world) {
    std::vector<Vec3> normals;
    if (!source.HasNormals()) {
        return normals;
    }
    aiMatrix3x3 normal_transform(world);
    normal_transform.Inverse().Transpose();
    normals.reserve(source.mNumVertices);
    for (unsigned i = 0; i < source.mNumVertices; ++i) {
        const Vec3 normal = to_vec3(normal_transform * source.mNormals[i]);
        const float size = length(normal);
        if (!(size > 0.0f) || !std::isfinite(size)) {
            return {};
        }
        normals.push_back(normal * (1.0f / size));
    }
    return normals;
}

std::vector<Vec3> vertex_colours(const aiMesh& source) {
    std::vector<Vec3> colours;
    if (source.mColors[0] == nullptr) {
        return colours;
    }
    colours.reserve(source.mNumVertices);
    for (unsigned i = 0; i < source.mNumVertices; ++i) {
        colours.push_back(clamped_colour(source.mColors[0][i]));
    }
    return colours;
}

// Texture coordinates with v running down the image, as OpenImageIO reads it;
// a mesh without the set its texture uses has none.
std::vector<TexCoord> texture_coordinates(const aiMesh& source, unsigned uv_set) {
    std::vector<TexCoord> uvs;
    if (uv_set >= AI_MAX_NUMBER_OF_TEXTURECOORDS || source.mTextureCoords[uv_set] == nullptr) {
        return uvs;
    }
    uvs.reserve(source.mNumVertices);
    for (unsigned i = 0; i < source.mNumVertices; ++i) {
        const aiVector3D& uv = source.mTextureCoords[uv_set][i];
        const bool usable = std::isfinite(uv.x) && std::isfinite(uv.y);
        uvs.push_back(usable ? TexCoord{uv.x, 1.0f - uv.y} : TexCoord{});
    }
    return uvs;
}

class SceneBuilder {
  public:
    SceneBuilder(const aiScene& source, std::string name, fs::path folder)
        : source_(source), name_(name), folder_(std::move(folder)), animation_(source, name) {}

    Scene build() {
        for (unsigned i = 0; i < source_.mNumMaterials; ++i) {
            add_material(*source_.mMaterials[i]);
        }
        if (scene_.materials.empty()) {
            scene_.materials.emplace_back();
            uv_sets_.push_back(0);
        }
        place_nodes();
        if (triangles_ == 0) {
            fail("scene " + name_, "has no triangles (only points or lines)");
        }
        animation_.finish(scene_);
        return std::move(scene_);
    }

  private:
    void add_material(const aiMaterial& source) {
        Material material = material_of(source);
        TextureReference reference;
        if (colour_texture_of(source, reference)) {
            material.texture = texture_index(reference.path);
            material.texture_times_colour = reference.multiplies_colour;
        }
        scene_.materials.push_back(material);
        uv_sets_.push_back(reference.uv_set);
    }

    // The same image named twice is one texture.
    std::int32_t texture_index(const aiString& written) {
        TextureSource texture;
        const auto embedded = source_.GetEmbeddedTextureAndIndex(written.C_Str());
        if (embedded.first != nullptr) {
            texture = embedded_image(*embedded.first, static_cast<std::size_t>(embedded.second));
            if (texture.bytes.empty()) {
                return -1;
            }
        } else {
            texture.path = texture_path(written.C_Str(), folder_);
        }
        for (std::size_t i = 0; i < scene_.textures.size(); ++i) {
            if (scene_.textures[i].path == texture.path) {
                return static_cast<std::int32_t>(i);
            }
        }
        scene_.textures.push_back(std::move(texture));
        return static_cast<std::int32_t>(scene_.textures.size() - 1);
    }

    struct PlacedNode {
        const aiNode* node;
        aiMatrix4x4 world;
        std::int32_t parent; // its index in the animation's nodes, or -1
    };

    // Depth first with a stack of its own: a deep node tree cannot overflow
    // the call stack. Every node is noted before its children.
    void place_nodes() {
        if (source_.mRootNode == nullptr) {
            return;
        }
        std::vector<PlacedNode> pending{
            {source_.mRootNode, source_.mRootNode->mTransformation, -1}};
        while (!pending.empty()) {
            const PlacedNode placed = pending.back();
            pending.pop_back();
            const std::uint32_t index = animation_.add_node(*placed.node, placed.parent);
            for (unsigned i = 0; i < placed.node->mNumMeshes; ++i) {
                add_mesh(placed.node->mMeshes[i], placed.world, index);
            }
            for (unsigned i = 0; i < placed.node->mNumChildren; ++i) {
                const aiNode* child = placed.node->mChildren[i];
                pending.push_back({child, placed.world * child->mTransformation,
                                   static_cast<std::int32_t>(index)});
            }
        }
    }

    void add_mesh(unsigned index, const aiMatrix4x4& world, std::uint32_t node) {
        if (index >= source_.mNumMeshes) {
            fail("scene " + name_, "a node refers to a mesh that does not exist");
        }
        const aiMesh& source = *source_.mMeshes[index];
        Mesh mesh;
        mesh.material = source.mMaterialIndex < scene_.materials.size() ? source.mMaterialIndex : 0;
        add_triangles(source, mesh);
        if (mesh.indices.empty()) {
            return; // points or lines only
        }
        mesh.positions.reserve(source.mNumVertices);
        for (unsigned i = 0; i < source.mNumVertices; ++i) {
            const Vec3 position = to_vec3(world * source.mVertices[i]);
            if (!is_placeable(position)) {
                fail("scene " + name_, "has a vertex that is not a finite number within ±1e15");
            }
            mesh.positions.push_back(position);
        }
        mesh.normals = placed_normals(source, world);
        mesh.colours = vertex_colours(source);
        if (scene_.materials[mesh.material].texture >= 0) {
            mesh.uvs = texture_coordinates(source, uv_sets_[mesh.material]);
        }
        scene_.meshes.push_back(std::move(mesh));
        if (animation_.is_animated(node)) {
            animation_.add_mesh(source, static_cast<std::uint32_t>(scene_.meshes.size() - 1), node);
        }
    }

    void add_triangles(const aiMesh& source, Mesh& mesh) {
        for (unsigned i = 0; i < source.mNumFaces; ++i) {
            const aiFace& face = source.mFaces[i];
            if (face.mNumIndices != 3) {
                continue;
            }
            for (unsigned corner = 0; corner < 3; ++corner) {
                if (face.mIndices[corner] >= source.mNumVertices) {
                    fail("scene " + name_, "a face refers to a vertex that does not exist");
                }
                mesh.indices.push_back(face.mIndices[corner]);
            }
            if (++triangles_ > most_triangles) {
                fail("scene " + name_,
                     "has more than " + std::to_string(most_triangles) + " triangles");
            }
        }
    }

    const aiScene& source_;
    std::string name_;
    fs::path folder_; // where texture paths start
    Scene scene_;
    std::vector<unsigned> uv_sets_; // per material
    std::size_t triangles_ = 0;
    FileAnimation animation_;
};

// Assimp's triangulation trusts each mesh's note of the kinds of face it
// holds, and aborts the process when a reader got that note wrong (its PLY
// reader counts a face without corners as a polygon). The note is rebuilt
// from the faces themselves before triangulating. Faces without corners,
// points and lines then pass through, and add_triangles skips them. A mesh
// noted as holding no kind of face has its faces counted again by the
// triangulation, cornerless ones too, which trips it the same way: so a mesh
// whose faces all lack corners is noted as points, which it leaves alone.
void note_face_kinds(aiMesh& mesh) {
    unsigned kinds = 0;
    for (unsigned i = 0; i < mesh.mNumFaces; ++i) {
        const unsigned corners = mesh.mFaces[i].mNumIndices;
        if (corners > 0) {
            kinds |= corners == 1   ? aiPrimitiveType_POINT
                     : corners == 2 ? aiPrimitiveType_LINE
                     : corners == 3 ? aiPrimitiveType_TRIANGLE
                                    : aiPrimitiveType_POLYGON;
        }
    }
    mesh.mPrimitiveTypes = kinds != 0 ? kinds : static_cast<unsigned>(aiPrimitiveType_POINT);
}

// Whether any face of the scene has three corners or more. Faces are looked
// at before Assimp's own check of the scene, which would turn down a mesh of
// points in words of its own.
bool has_surfaces(const aiScene& scene) {
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* mesh = scene.mMeshes[m];
        if (mesh == nullptr || mesh->mFaces == nullptr) {
            continue;
        }
        for (unsigned i = 0; i < mesh->mNumFaces; ++i) {
            if (mesh->mFaces[i].mNumIndices >= 3) {
                return true;
            }
        }
    }
    return false;
}

void check_contents(const aiScene& scene, const std::string& name) {
    if (scene.mNumMeshes == 0 || scene.mMeshes == nullptr) {
        fail("scene " + name, "holds no meshes");
    }
    if (!has_surfaces(scene)) {
        fail("scene " + name, "has no triangles (only points or lines)");
    }
}

// Checks what a reader made of the file, then cuts its polygons into
// triangles. The importer owns the scene and changes it in place. Assimp's
// own check of the scene's structure is not run: it turns down files this
// renderer reads (a PLY face without corners), every index is checked here
// as it is used, and a reader's worse faults end the child process that
// reads the file, not the renderer.
const aiScene* triangulated(Assimp::Importer& importer, const aiScene& read,
                            const std::string& name) {
    check_contents(read, name);
    auto& scene = const_cast<aiScene&>(read);
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
        note_face_kinds(*scene.mMeshes[i]);
    }
    return importer.ApplyPostProcessing(aiProcess_Triangulate);
}

// Keeps a material library's bytes in memory, however large the file it names.
const std::size_t largest_material_library = 64u << 20;

// An OBJ's material library, read whole, with a material of this program's
// own defined before the library's first line. Assimp's material reader
// follows a null pointer on a texture line (or a few others) that comes
// before the library's first newmtl; with this material first, such lines
// set up a material no face uses. Null when the library cannot be read whole.
Assimp::IOStream* guarded_material_library(Assimp::IOSystem& io, Assimp::IOStream* library) {
    static const char first_material[] = "newmtl kelmora-render-before-first-newmtl\n";
    std::vector<std::uint8_t> bytes(first_material, first_material + sizeof first_material - 1);
    std::uint8_t chunk[64 * 1024];
    std::size_t got = 0;
    while ((got = library->Read(chunk, 1, sizeof chunk)) > 0 &&
           bytes.size() <= largest_material_library) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    io.Close(library);
    if (bytes.size() > largest_material_library) {
        return nullptr;
    }
    auto* owned = new std::uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), owned);
    return new Assimp::MemoryIOStream(owned, bytes.size(), true); // deletes `owned`
}

// What Assimp reads for one scene: the scene itself, from its file or from
// bytes in memory under a name of its own, and every other file the scene
// names (an OBJ's material libraries, a glTF's buffers) from the file system,
// relative to the current folder for bytes. Assimp's own reading from memory
// would serve an OBJ's bytes again as its material library.
class SceneIO : public Assimp::DefaultIOSystem {
  public:
    // A scene file.
    SceneIO(std::string name, bool is_obj) : name_(std::move(name)), is_obj_(is_obj) {}
    // A scene's bytes, served under `name`.
    SceneIO(std::string name, bool is_obj, const void* data, std::size_t size)
        : name_(std::move(name)), is_obj_(is_obj), data_(static_cast<const std::uint8_t*>(data)),
          size_(size) {}

    bool Exists(const char* file) const override {
        return (data_ != nullptr && name_ == file) || DefaultIOSystem::Exists(file);
    }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (data_ != nullptr && name_ == file) {
            return new Assimp::MemoryIOStream(data_, size_);
        }
        Assimp::IOStream* opened = DefaultIOSystem::Open(file, mode);
        if (opened == nullptr || !is_obj_ || name_ == file) {
            return opened;
        }
        return guarded_material_library(*this, opened);
    }

  private:
    std::string name_;
    bool is_obj_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Assimp says why it could not read a file in its readers' own words; these
// are the renderer's.
bool is_known_extension(const std::string& extension) {
    const std::vector<std::string> known = scene_file_extensions();
    return extension.size() > 1 &&
           std::find(known.begin(), known.end(), ascii_lower(extension.substr(1))) != known.end();
}

[[noreturn]] void refuse_unreadable(const std::string& name, const std::string& extension,
                                    const std::string& error) {
    if (error.find("bad_alloc") != std::string::npos) {
        throw std::bad_alloc();
    }
    if (error.find("No suitable reader") != std::string::npos) {
        if (is_known_extension(extension)) {
            fail("scene " + name, "cannot be read: not a valid " + ascii_lower(extension) +
                                      " file, nor in another format kelmora-render reads");
        }
        fail("scene " + name, "is not in a scene format kelmora-render reads (--help lists them)");
    }
    fail("scene " + name,
         "cannot be read: it is damaged, cut short or not what its format expects");
}

Scene convert(Assimp::Importer& importer, const aiScene* read, const std::string& name,
              const std::string& extension, const fs::path& folder) {
    if (read == nullptr) {
        refuse_unreadable(name, extension, importer.GetErrorString());
    }
    const aiScene* source = triangulated(importer, *read, name);
    if (source == nullptr) {
        fail("scene " + name, "cannot be read: its polygons cannot be cut into triangles");
    }
    return SceneBuilder(*source, name, folder).build();
}

} // namespace

Scene load_scene_file(const std::string& path) {
    check_readable(path);
    std::filebuf file;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (file.open(path, std::ios::in | std::ios::binary) == nullptr || error) {
        fail("scene " + path, std::string("cannot be read: ") + std::strerror(errno));
    }
    const std::string ply_problem = ply_header_problem(file, size);
    if (!ply_problem.empty()) {
        fail("scene " + path, ply_problem);
    }
    const std::string extension = fs::path(path).extension().string();
    Assimp::Importer importer;
    importer.SetIOHandler(new SceneIO(path, is_obj(extension))); // the importer owns it
    return convert(importer, importer.ReadFile(path, 0), path, extension,
                   fs::path(path).parent_path());
}

Scene load_scene_bytes(const void* data, std::size_t size, const std::string& extension,
                       const std::string& name) {
    if (size == 0) {
        fail("scene " + name, "is empty");
    }
    const std::string ply_problem = ply_header_problem(data, size);
    if (!ply_problem.empty()) {
        fail("scene " + name, ply_problem);
    }
    // A name no file in the current folder is likely to have; its extension
    // is the first guess at the format.
    const std::string bytes_name = "<kelmora-render scene bytes>" + ascii_lower(extension);
    Assimp::Importer importer;
    importer.SetIOHandler(new SceneIO(bytes_name, is_obj(extension), data, size)); // owned there
    return convert(importer, importer.ReadFile(bytes_name, 0), name, extension, fs::path());
}

std::vector<std::string> scene_file_extensions() {
    Assimp::Importer importer;
    std::string list;
    importer.GetExtensionList(list); // "*.3ds;*.obj;..."
    return extensions_in_list(list);
}

} // namespace krender
