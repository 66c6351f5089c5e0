// Scene files read in-process: what is refused, with which reason, before
// Assimp can crash, hang or run out of memory on it; and what loads.
#include "scene/scene_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

using namespace krender;

namespace {

namespace fs = std::filesystem;

// A folder of this test's own, removed with everything in it.
class SceneFolder {
  public:
    SceneFolder()
        : path_(fs::temp_directory_path() / ("kelmora-scene-test-" + std::to_string(getpid()))) {
        fs::create_directories(path_);
    }
    ~SceneFolder() { fs::remove_all(path_); }
    SceneFolder(const SceneFolder&) = delete;
    SceneFolder& operator=(const SceneFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// The broken files the refusal table names.
void write_bad_scenes(const SceneFolder& folder) {
    fs::create_directory(folder.file("folder.obj"));
    std::ofstream(folder.file("empty.obj")).flush();
    std::ofstream(folder.file("broken.gltf")) << "{ \"asset\": { \"version\": \"2.0\" ";
    std::ifstream whole_glb(std::string(KELMORA_SCENE_DIR) + "/quad.glb", std::ios::binary);
    std::string glb(40, '\0');
    whole_glb.read(glb.data(), static_cast<std::streamsize>(glb.size()));
    std::ofstream(folder.file("cut.glb"), std::ios::binary) << glb;
    std::ofstream(folder.file("bad-index.obj")) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n";
    std::ofstream(folder.file("points.ply"))
        << "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
           "property float z\nend_header\n0 0 0\n1 1 1\n";
    // Assimp alone would never return from these, whatever their names.
    const char* endless_ply =
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
        "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
        "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    std::ofstream(folder.file("endless.ply")) << endless_ply;
    std::ofstream(folder.file("endless.gltf")) << "PLY" << (endless_ply + 3);
    std::ofstream(folder.file("spaced.obj")) << " \n\tpLy" << (endless_ply + 3);
    // Assimp would write past its arrays for the second declaration.
    const char* header_start = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                               "property float y\nproperty float z\n";
    std::ofstream(folder.file("vertices-twice.ply"))
        << header_start << "element vertex 1\nproperty float x\nend_header\n0 0 0\n";
    std::ofstream(folder.file("faces-twice.gltf"))
        << header_start
        << "element face 1\nproperty list uchar int vertex_indices\nelement FACE 2\r"
           "property list uchar int vertex_indices\nend_header\n";
    // To Assimp, a line end other than LF swallows the rest up to the next LF:
    // this end_header is never seen, and the reader would never return.
    std::ofstream(folder.file("hidden-end.ply"), std::ios::binary)
        << std::string(header_start) << std::string("comment x\0\0end_header\n0 0 0\n", 26);
    // Assimp would set aside room for four billion vertices first.
    std::ofstream(folder.file("huge-count.ply"))
        << "ply\nformat ascii 1.0\nelement vertex 4000000000\nproperty float x\nend_header\n";
    std::ofstream(folder.file("nan.obj")) << "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::ofstream(folder.file("far.obj")) << "v 2e15 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::ofstream(folder.file("scene.fbx")) << "Kaydara FBX Binary\n";
    std::ofstream(folder.file("no-extension")) << "v 0 0 0\n";
}

} // namespace

TEST(RenderSceneFile, RefusesWhatAssimpCannotTakeWithOneReason) {
    struct Refused {
        const char* file;
        const char* reason; // what follows "scene PATH: "
    };
    const std::vector<Refused> cases{
        {"nothing.obj", "no such file"},
        {"folder.obj", "is a folder"},
        {"empty.obj", "is empty"},
        {"broken.gltf", "cannot be read: "},
        {"cut.glb", "cannot be read: "},
        {"bad-index.obj",
         "cannot be read: it is damaged, cut short or not what its format expects"},
        {"points.ply", "has no triangles (only points or lines)"},
        {"endless.ply", "cannot be read: its PLY header has no end_header line"},
        {"endless.gltf", "cannot be read: its PLY header has no end_header line"},
        {"spaced.obj", "cannot be read: its PLY header has no end_header line"},
        {"vertices-twice.ply",
         "cannot be read: its PLY header declares the element 'vertex' twice"},
        {"faces-twice.gltf", "cannot be read: its PLY header declares the element 'FACE' twice"},
        {"hidden-end.ply", "cannot be read: its PLY header has no end_header line"},
        {"huge-count.ply",
         "cannot be read: its PLY header declares 4000000000 'vertex' elements, more than its 75 "
         "bytes can hold"},
        {"nan.obj", "has a vertex that is not a finite number within ±1e15"},
        {"far.obj", "has a vertex that is not a finite number within ±1e15"},
        {"scene.fbx", "cannot be read: it is damaged, cut short or not what its format expects"},
        {"no-extension", "cannot be read: it is damaged, cut short or not what its format expects"},
    };
    SceneFolder folder;
    write_bad_scenes(folder);
    for (const Refused& bad : cases) {
        SCOPED_TRACE(bad.file);
        const std::string path = folder.file(bad.file);
        try {
            load_scene_file(path);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& error) {
            const std::string expected = "scene " + path + ": " + bad.reason;
            EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0u) << error.what();
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos) << error.what();
        }
    }
}

// PLY faces without corners, which Assimp's triangulation cannot take, are
// skipped, and the rest of the file makes the scene.
TEST(RenderSceneFile, FacesWithoutCornersAreSkipped) {
    const std::string header = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                               "property float y\nproperty float z\nelement face 2\n"
                               "property list uchar int vertex_indices\nend_header\n"
                               "0 0 0\n1 0 0\n0 1 0\n";
    const std::string with_a_triangle = header + "3 0 1 2\n0\n";
    const Scene scene =
        load_scene_bytes(with_a_triangle.data(), with_a_triangle.size(), ".ply", "one.ply");
    ASSERT_EQ(scene.meshes.size(), 1u);
    EXPECT_EQ(scene.meshes[0].indices, (std::vector<std::uint32_t>{0, 1, 2}));

    const std::string without = header + "0\n0\n";
    try {
        load_scene_bytes(without.data(), without.size(), ".ply", "none.ply");
        ADD_FAILURE() << "a file without a triangle loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "scene none.ply: has no triangles (only points or lines)");
    }
}

// Each format reads from bytes as from its file. An OBJ's material library
// is looked for in the current folder, not read from the OBJ's own bytes
// (whose texture line, before any material, would crash Assimp's material
// reader).
TEST(RenderSceneFile, EachFormatLoadsFromBytes) {
    for (const char* extension : {".obj", ".ply", ".gltf", ".glb"}) {
        SCOPED_TRACE(extension);
        std::ifstream file(std::string(KELMORA_SCENE_DIR) + "/quad" + extension, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        const Scene scene = load_scene_bytes(bytes.data(), bytes.size(), extension, "quad");
        ASSERT_EQ(scene.meshes.size(), 1u);
        EXPECT_EQ(scene.meshes[0].indices.size(), 6u);
    }
    const std::string obj = "mtllib nowhere.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nmap_Kd x\n";
    const Scene scene = load_scene_bytes(obj.data(), obj.size(), ".obj", "textured.obj");
    ASSERT_EQ(scene.meshes.size(), 1u);
    EXPECT_EQ(scene.meshes[0].indices.size(), 3u);
}

// Assimp's material reader follows a null pointer on a texture line (and a
// few others) before a library's first newmtl. Such lines are ignored, and
// the materials after them still load.
TEST(RenderSceneFile, MaterialLinesBeforeTheFirstMaterialAreIgnored) {
    const SceneFolder folder;
    std::ofstream(folder.file("red.obj"))
        << "mtllib red.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    for (const char* stray :
         {"map_Kd stray.png", "bump stray.png", "norm stray.png", "disp stray.png", "a"}) {
        SCOPED_TRACE(stray);
        std::ofstream(folder.file("red.mtl")) << stray << "\nnewmtl red\nKd 1 0 0\n";
        const Scene scene = load_scene_file(folder.file("red.obj"));
        ASSERT_EQ(scene.meshes.size(), 1u);
        const Vec3 colour = scene.materials.at(scene.meshes[0].material).base_colour;
        EXPECT_EQ(colour.x, 1.0f);
        EXPECT_EQ(colour.y, 0.0f);
        EXPECT_EQ(colour.z, 0.0f);
    }
}
