// The scene's own animation: frame times, meshes placed at a time, whether
// anything but a camera moves, the file's frame rate, and the reply that
// carries it all from the scene reader.
#include "scene/scene_at_time.h"
#include "scene/scene_wire.h"
#include "scene_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace krender;
using krender_test::animated_scene_path;
using krender_test::read_scene;

namespace {

// The scene is read from its file once and kept for every test; each test that changes the scene
// works on a copy, so this one stays as read.
const Scene& animated_scene() {
    static const Scene scene = read_scene(animated_scene_path());
    return scene;
}

// The one moving mesh of animated.gltf: the square that slides.
std::uint32_t slider_index(const Scene& scene) {
    // The test records a failure and goes on if there is not exactly one moving mesh; at(0) still
    // throws when there is none.
    EXPECT_EQ(scene.animation.meshes.size(), 1u);
    return scene.animation.meshes.at(0).mesh;
}

// The vertex furthest toward negative x stands for where the slider sits, so one number can be
// compared with each case's expected place.
float lowest_x(const Mesh& mesh) {
    return std::min_element(mesh.positions.begin(), mesh.positions.end(),
                            [](Vec3 a, Vec3 b) { return a.x < b.x; })
        ->x;
}

} // namespace

TEST(SceneAnimation, FrameOneIsTimeZero) {
    struct Case {
        std::int64_t frame;
        double fps, seconds;
    };
    // Frame 1 is time zero, and frame n falls at (n - 1) / fps: frame 25 at 24 fps is 24 / 24 = 1
    // s, and frame 31 at 30 fps is 30 / 30 = 1 s.
    const Case cases[] = {{1, 24.0, 0.0}, {2, 24.0, 1.0 / 24.0}, {25, 24.0, 1.0}, {31, 30.0, 1.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(frame_seconds(c.frame, c.fps), c.seconds) << c.frame << " at " << c.fps;
    }
}

// glTF has no frame rate of its own; Blender's FBX files state theirs (this
// one moves the bones of a skin, which the renderer does not deform).
TEST(SceneAnimation, TheFrameRateIsTheFilesWhereItStatesOne) {
    // The glTF file states no rate, so the scene carries 24 without marking it as taken from the
    // file.
    EXPECT_EQ(animated_scene().animation.frames_per_second, 24.0);
    EXPECT_FALSE(animated_scene().animation.frame_rate_from_file);
    const std::string path =
        std::string(KELMORA_ASSIMP_MODELS) + "/FBX/animation_with_skeleton.fbx";
    // The FBX model is looked for where it may be installed, and the test is skipped rather than
    // failed when it is absent.
    if (!std::ifstream(path)) {
        GTEST_SKIP() << path << " is not installed (assimp-testmodels)";
    }
    const Scene fbx = read_scene(path);
    EXPECT_EQ(fbx.animation.frames_per_second, 24.0);
    EXPECT_TRUE(fbx.animation.frame_rate_from_file);
    EXPECT_FALSE(fbx.animation.channels.empty());
}

// The slider goes from x = 0 at 0 s to x = 2 at 1 s; the ground stays.
TEST(SceneAnimation, MovingMeshesArePlacedAtATime) {
    struct Case {
        double seconds;
        float slider_x;
    };
    // Times before the first key and after the last hold the end positions (-1 s gives 0, 9 s
    // gives 2), and 0.25 s lies a quarter of the way from 0 to 2, which is 0.5.
    const Case cases[] = {{-1.0, 0.0f}, {0.0, 0.0f}, {0.25, 0.5f}, {1.0, 2.0f}, {9.0, 2.0f}};
    for (const Case& c : cases) {
        // place_scene_at changes the copy's meshes in place, so each case starts again from the
        // scene as read.
        Scene scene = animated_scene();
        place_scene_at(scene, c.seconds);
        const std::uint32_t slider = slider_index(scene);
        EXPECT_NEAR(lowest_x(scene.meshes[slider]), c.slider_x, 1e-6f) << c.seconds << " s";
        for (std::size_t i = 0; i < scene.meshes.size(); ++i) {
            const auto& now = scene.meshes[i].positions;
            const auto& rest = animated_scene().meshes[i].positions;
            if (i != slider) {
                // Meshes other than the slider must keep every bit of their rest positions, not
                // just equal values.
                EXPECT_EQ(std::memcmp(now.data(), rest.data(), now.size() * sizeof(Vec3)), 0);
            }
        }
    }
}

TEST(SceneAnimation, TheSameTimeGivesTheSameBits) {
    Scene first = animated_scene();
    Scene again = animated_scene();
    // Placing the scene at another time first and then at the wanted one must give the same bits
    // as placing it there directly, so a placement depends only on the time asked for.
    place_scene_at(first, 0.6180339);
    place_scene_at(again, 0.9);
    place_scene_at(again, 0.6180339);
    const std::uint32_t slider = slider_index(first);
    const auto& a = first.meshes[slider].positions;
    const auto& b = again.meshes[slider].positions;
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)), 0);
}

// With the slider's keys all alike only the camera moves, and the traced
// scene can be kept from frame to frame.
TEST(SceneAnimation, KnowsWhetherAnythingButACameraMoves) {
    EXPECT_TRUE(scene_meshes_move(animated_scene()));
    Scene still = animated_scene();
    // The moving mesh's node leads to its channel; once the last position key equals the first,
    // the test expects no mesh to count as moving.
    const std::uint32_t node = still.animation.meshes.at(0).node;
    NodeChannel& slide =
        still.animation.channels.at(static_cast<std::size_t>(still.animation.nodes[node].channel));
    slide.positions.back().value = slide.positions.front().value;
    EXPECT_FALSE(scene_meshes_move(still));
}

TEST(SceneAnimation, AVertexMovedOutOfReachIsRefused) {
    Scene scene = animated_scene();
    const std::uint32_t node = scene.animation.meshes.at(0).node;
    NodeChannel& slide =
        scene.animation.channels.at(static_cast<std::size_t>(scene.animation.nodes[node].channel));
    // The last key now puts a vertex past the ±1e15 bound. Placing at 0 s still succeeds, and at 1
    // s the slider reaches that key.
    slide.positions.back().value.x = 3e15f;
    place_scene_at(scene, 0.0);
    // ADD_FAILURE catches a placement that does not throw, and the catch checks the exact message.
    try {
        place_scene_at(scene, 1.0);
        ADD_FAILURE() << "placed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "scene animation: at 1 s a vertex is not a finite number within ±1e15");
    }
}

TEST(SceneWire, CarriesCamerasAndAnimation) {
    // Encoding the decoded scene again must give the same bytes, so the reply loses nothing of
    // cameras or animation.
    const std::vector<std::uint8_t> reply = encode_scene_reply(animated_scene());
    const Scene decoded = decode_reply(reply.data(), reply.size()).scene;
    EXPECT_EQ(encode_scene_reply(decoded), reply);
    ASSERT_EQ(decoded.cameras.size(), 4u);
    EXPECT_EQ(decoded.cameras[1].name, "Orbit");
    EXPECT_EQ(decoded.animation.channels.size(), 2u);
}

// Each fault in what a reader may send about cameras and animation.
TEST(SceneWire, RefusesCamerasAndAnimationThatDoNotHoldTogether) {
    struct Case {
        const char* fault;
        void (*spoil)(Scene&);
    };
    // Each case breaks one rule that the encoder lets through, and only decoding the reply must
    // refuse it.
    const Case cases[] = {
        {"a node whose parent comes after it", [](Scene& s) { s.animation.nodes[0].parent = 1; }},
        {"a node's channel that is not there", [](Scene& s) { s.animation.nodes[0].channel = 9; }},
        {"keys out of order of time",
         [](Scene& s) { s.animation.channels[0].positions[0].seconds = 5.0; }},
        {"a key that is not finite",
         [](Scene& s) { s.animation.channels[0].rotations[0].value.x = NAN; }},
        {"a channel without keys", [](Scene& s) { s.animation.channels[0].scalings.clear(); }},
        {"a camera's node that is not there", [](Scene& s) { s.cameras[0].node = 99; }},
        {"a camera name of two lines", [](Scene& s) { s.cameras[0].name = "Still\nrm"; }},
        {"a moving mesh that is not there", [](Scene& s) { s.animation.meshes[0].mesh = 9; }},
        {"a moving mesh with a vertex short",
         [](Scene& s) { s.animation.meshes[0].positions.pop_back(); }},
        {"a frame rate of 0", [](Scene& s) { s.animation.frames_per_second = 0.0; }},
    };
    // Each case spoils a fresh copy, so every reply carries just the one fault its name gives.
    for (const Case& c : cases) {
        Scene scene = animated_scene();
        c.spoil(scene);
        const std::vector<std::uint8_t> reply = encode_scene_reply(scene);
        EXPECT_THROW(decode_reply(reply.data(), reply.size()), MalformedReply) << c.fault;
    }
}
