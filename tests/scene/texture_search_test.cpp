// Texture files a scene names by a path from another machine: found by
// their name beside the scene or in the search path's folders, and one
// warning, naming what was looked for, for each that is nowhere.
#include "scene/texture_lookup.h"
#include "scene/texture_search.h"
#include "scene_test_files.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace krender;
using krender_test::read_scene;

namespace {

namespace fs = std::filesystem;

// Owns a folder under the system temp directory, named only by the process id, made on
// construction and removed with everything in it on destruction. Copying is deleted so that just
// one object removes it; two live at once would share the folder.
class ScratchFolder {
  public:
    ScratchFolder()
        : path_(fs::temp_directory_path() /
                ("kelmora-texture-search-" + std::to_string(getpid()))) {
        fs::create_directories(path_);
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Joins a relative name, which may hold subfolders such as "scene/wood.png", onto the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// Writes a 2x2, three-channel, 8-bit image filled with pure red, making its parent folders first.
// The test later samples its middle and expects red 1 and green 0. ASSERT_TRUE here returns from
// this helper only.
void write_red_image(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    OIIO::ImageBuf image(OIIO::ImageSpec(2, 2, 3, OIIO::TypeDesc::UINT8));
    const float red[3] = {1.0f, 0.0f, 0.0f};
    OIIO::ImageBufAlgo::fill(image, red);
    ASSERT_TRUE(image.write(path)) << image.geterror();
}

// Two triangles of two materials, both textured with the image at `written`.
void write_scene(const std::string& obj, const std::string& written) {
    // The material library is named bare, and it is written beside the obj by swapping the file
    // name. Both materials carry `written` verbatim, so the reader is expected to merge them into
    // one texture.
    std::ofstream(obj) << "mtllib wood.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                          "vt 0 0\nvt 1 0\nvt 0 1\nusemtl first\nf 1/1 2/2 3/3\n"
                          "usemtl second\nf 2/2 4/1 3/3\n";
    std::ofstream(fs::path(obj).replace_filename("wood.mtl"))
        << "newmtl first\nKd 1 1 1\nmap_Kd " << written << "\nnewmtl second\nKd 1 1 1\nmap_Kd "
        << written << "\n";
}

// Rewinds before reading, because the shader-free writer left the position at the end. Each line
// keeps its newline. A line longer than 4095 characters would come back as several entries.
std::vector<std::string> lines_of(std::FILE* file) {
    std::rewind(file);
    std::vector<std::string> lines;
    char line[4096];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        lines.emplace_back(line);
    }
    return lines;
}

} // namespace

// Expected: the name is what follows the last slash or backslash, and a trailing separator, "." or
// ".." gives an empty name. Search folders split on colons and drop empty parts.
TEST(TextureSearch, OnlyTheFileNameIsLookedFor) {
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\projects\\art\\wood.png", "wood.png"},
        {"D:/projects/art/wood.png", "wood.png"},
        {"/home/artist/wood.png", "wood.png"},
        {"wood.png", "wood.png"},
        {"maps\\..\\..", ""},
        {"maps/.", ""},
        {"maps/", ""},
        {"", ""},
    };
    for (const auto& [written, name] : cases) {
        EXPECT_EQ(texture_file_name(written), name) << written;
    }
    EXPECT_EQ(texture_search_folders("/a/maps::b:"), (std::vector<std::string>{"/a/maps", "b"}));
    EXPECT_EQ(texture_search_folders(""), std::vector<std::string>{});
}

TEST(TextureSearch, AForeignPathIsFoundBesideTheSceneOrInTheSearchPath) {
    struct Case {
        const char* written;
        const char* image; // where the image is, in the scratch folder; "" for nowhere
        bool found;
    };
    // The last case puts the image under the written path's own subfolder beside the scene, yet
    // expects a miss: only the bare name is looked for.
    const Case cases[] = {
        {"D:\\projects\\art\\wood.png", "scene/wood.png", true},
        {"D:\\projects\\art\\wood.png", "library/wood.png", true},
        {"/home/artist/maps/wood.png", "library/wood.png", true},
        {"D:\\projects\\art\\wood.png", "", false},
        {"/home/artist/maps/wood.png", "scene/maps/wood.png", false},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.written) + " with the image at " + c.image;
        // Made inside the loop so that each case starts empty, and removed before the next case
        // makes it again.
        const ScratchFolder folder;
        fs::create_directories(folder.file("scene"));
        write_scene(folder.file("scene/wood.obj"), c.written);
        if (*c.image != '\0') {
            write_red_image(folder.file(c.image));
        }
        Scene scene = read_scene(folder.file("scene/wood.obj"));
        ASSERT_EQ(scene.textures.size(), 1u) << what;
        std::FILE* warnings = std::tmpfile();
        // "empty" is never created, so the lookup must pass over a missing folder on its way to
        // "library".
        const std::vector<std::string> search{folder.file("empty"), folder.file("library")};
        open_textures(scene, folder.file("scene/wood.obj"), search, warnings);
        const std::vector<std::string> lines = lines_of(warnings);
        std::fclose(warnings);
        if (c.found) {
            // The streamed message is built only on failure, so lines.at(0) is read only when a
            // line exists.
            EXPECT_TRUE(lines.empty()) << what << ": " << lines.at(0);
            EXPECT_EQ(scene.textures[0].path, folder.file(c.image)) << what;
            const Vec3 colour = scene.texture_lookup->colour(0, {0.5f, 0.5f});
            EXPECT_NEAR(colour.x, 1.0f, 1e-6f) << what;
            EXPECT_NEAR(colour.y, 0.0f, 1e-6f) << what;
            continue;
        }
        // Exactly one warning is expected, though two materials name the texture.
        ASSERT_EQ(lines.size(), 1u) << what;
        EXPECT_NE(lines[0].find("not found, nor \"wood.png\" beside the scene or in the texture "
                                "path (" +
                                search[0] + ", " + search[1] + ")"),
                  std::string::npos)
            << lines[0];
        // A texture found nowhere leaves every material with texture -1.
        for (const Material& material : scene.materials) {
            EXPECT_EQ(material.texture, -1) << what;
        }
    }
}

// Debian's assimp-testmodels: spider.fbx names D:/projects/.../SpiderTex.jpg
// (with backslashes), which lies in ../OBJ.
TEST(TextureSearch, TheSpiderFindsItsTextureThroughTheSearchPath) {
    const std::string models = KELMORA_ASSIMP_MODELS;
    // Runs only where the model set is installed at the compile-time path; otherwise the test is
    // skipped.
    if (!std::ifstream(models + "/FBX/spider.fbx")) {
        GTEST_SKIP() << models << " is not installed (assimp-testmodels)";
    }
    Scene scene = read_scene(models + "/FBX/spider.fbx");
    // Warnings go to a null stream; only the resolved path is checked.
    open_textures(scene, models + "/FBX/spider.fbx", {models + "/OBJ"}, nullptr);
    bool found_spider = false;
    for (const TextureSource& texture : scene.textures) {
        found_spider = found_spider || texture.path == models + "/OBJ/SpiderTex.jpg";
    }
    EXPECT_TRUE(found_spider);
}
