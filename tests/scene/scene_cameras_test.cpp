// Cameras from scene files: listed in the file's order, picked by name,
// placed by their nodes and the file's animation at a time, and refused in
// one line when they make no picture.
#include "scene/scene_at_time.h"
#include "scene/scene_cameras.h"
#include "scene/scene_wire.h"
#include "scene_test_files.h"

#include "common/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace krender;
using krender_test::animated_scene_path;
using krender_test::read_scene;

namespace {

// Each component of the unit vector halfway between -z and -x, which is Orbit's view direction at
// 1 s: (-√½, 0, -√½) has length 1.
const float sqrt_half = std::sqrt(0.5f);

// The file is read once, on first use, and every test shares this const instance. A test that
// needs to change it takes a copy first, as the refusal test does.
const Scene& animated_scene() {
    static const Scene scene = read_scene(animated_scene_path());
    return scene;
}

// Compares each component within 1e-5 and tags every failure with `what`, so the failing case in a
// loop can be told apart.
void expect_near(Vec3 actual, Vec3 expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

// Runs both the lookup and the settings at 0 s, and returns the UsageError text from whichever of
// the two throws. A camera that passes both gives "(no error)", so a missing refusal shows up as a
// mismatched string. Exceptions of any other type leave the helper and fail the test.
std::string usage_error_of(const Scene& scene, const std::string& name) {
    try {
        camera_settings_at(scene, find_camera(scene, name), 0.0);
    } catch (const UsageError& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace

// One line per camera, with a tab before the width in degrees to one decimal. Still's width
// traced: 1.5·tan 30° ≈ 0.866, atan of that ≈ 40.9°, doubled ≈ 81.8°. Flat is listed with words
// instead of a number; it is not refused at this stage.
TEST(SceneCameras, AreListedInTheFilesOrderWithTheirFieldOfView) {
    // Still's is 60 degrees tall at aspect 1.5: 2 atan(1.5 tan 30°) wide.
    const std::vector<std::string> expected{"Still\t81.8 degrees wide", "Orbit\t45.0 degrees wide",
                                            "Flat\tno usable field of view",
                                            "Squashed\t45.0 degrees wide"};
    EXPECT_EQ(camera_list(animated_scene()), expected);
    // Aspect is kept on the camera itself: 1.5 for Still and 1 for Orbit.
    EXPECT_FLOAT_EQ(find_camera(animated_scene(), "Still").aspect, 1.5f);
    EXPECT_FLOAT_EQ(find_camera(animated_scene(), "Orbit").aspect, 1.0f);
}

// Still hangs under a node that lifts it; Orbit moves from (0,0,10) at 0 s
// to (10,0,0) at 2 s, turning from looking down -z to looking down -x.
TEST(SceneCameras, ArePlacedByTheirNodesAtATime) {
    // One camera at one time, with the expected eye, the unit view direction and the aperture.
    struct Case {
        const char* camera;
        double seconds;
        Vec3 eye, forward;
        float aperture;
    };
    // Aperture is the image-plane width at focal length 1, that is 2·tan(half the horizontal
    // angle). Still gives 2·1.5·tan 30° ≈ 1.732, and Orbit's 45° gives 2·tan 22.5° ≈ 0.828.
    const float still_aperture = 2.0f * 1.5f * std::tan(static_cast<float>(M_PI) / 6.0f);
    const float orbit_aperture = 2.0f * std::tan(static_cast<float>(M_PI) / 8.0f);
    // Times before the first key (-1 s) and after the last (3.5 s) hold the end poses. At 1 s the
    // eye (5,0,5) is the straight-line midpoint of (0,0,10) and (10,0,0), not a point on a circle
    // of radius 10. Still gives the same pose at 0 s and at 7 s.
    const Case cases[] = {
        {"Still", 0.0, {0, 3, 5}, {0, 0, -1}, still_aperture},
        {"Still", 7.0, {0, 3, 5}, {0, 0, -1}, still_aperture},
        {"Orbit", 0.0, {0, 0, 10}, {0, 0, -1}, orbit_aperture},
        {"Orbit", -1.0, {0, 0, 10}, {0, 0, -1}, orbit_aperture},
        {"Orbit", 1.0, {5, 0, 5}, {-sqrt_half, 0, -sqrt_half}, orbit_aperture},
        {"Orbit", 2.0, {10, 0, 0}, {-1, 0, 0}, orbit_aperture},
        {"Orbit", 3.5, {10, 0, 0}, {-1, 0, 0}, orbit_aperture},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.camera) + " at " + std::to_string(c.seconds) + " s";
        const Scene& scene = animated_scene();
        const CameraSettings settings =
            camera_settings_at(scene, find_camera(scene, c.camera), c.seconds);
        expect_near(settings.eye, c.eye, what);
        // The view direction is taken from look_at minus eye, so only the direction to look_at is
        // checked, not its distance.
        expect_near(normalize(settings.look_at - settings.eye), c.forward, what);
        expect_near(settings.up, {0, 1, 0}, what);
        EXPECT_EQ(settings.focal, 1.0f) << what;
        EXPECT_NEAR(settings.aperture, c.aperture, 1e-6f) << what;
        // Every pose in the table must pass check_camera.
        EXPECT_NO_THROW(check_camera(settings)) << what;
    }
}

// 0.7 s falls between keys, so interpolation runs. memcmp asks for bit-for-bit equality, which is
// stricter than EXPECT_NEAR.
TEST(SceneCameras, TheSameTimeGivesTheSameBits) {
    const Scene& scene = animated_scene();
    const SceneCamera& orbit = find_camera(scene, "Orbit");
    const CameraSettings first = camera_settings_at(scene, orbit, 0.7);
    const CameraSettings again = camera_settings_at(scene, orbit, 0.7);
    EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);
    // Orbit's animation makes it count as moving; Still only hangs under a fixed node.
    EXPECT_TRUE(scene_camera_moves(scene, orbit));
    EXPECT_FALSE(scene_camera_moves(scene, find_camera(scene, "Still")));
}

// The list gives every camera in the file's order, quoted and comma-separated.
TEST(SceneCameras, AMissingNameIsRefusedWithTheNamesThereAre) {
    EXPECT_EQ(usage_error_of(animated_scene(), "Nope"),
              "--camera: the scene has no camera \"Nope\"; its cameras are \"Still\", \"Orbit\", "
              "\"Flat\", \"Squashed\"");
    // An empty Scene has no names to list, so the message ends with "it has none".
    EXPECT_EQ(usage_error_of(Scene{}, "Still"),
              "--camera: the scene has no camera \"Still\"; it has none");
}

// Cameras that make no picture, from the file and made here.
TEST(SceneCameras, ACameraThatMakesNoPictureIsRefusedWhenPicked) {
    // A copy, so that the cameras and node added below do not reach the shared scene or other
    // tests.
    Scene scene = animated_scene();
    SceneCamera base = find_camera(scene, "Still");
    // Clones Still, renames it, applies one change and appends the result. Each bad camera
    // therefore differs from a usable one in a single field.
    const auto with = [&](const char* name, auto change) {
        SceneCamera camera = base;
        camera.name = name;
        change(camera);
        scene.cameras.push_back(camera);
    };
    // 3.2 is just over π ≈ 3.1416, so it is beyond the 180-degree bound the message names.
    with("Wide", [](SceneCamera& c) { c.horizontal_fov = 3.2f; });
    // NaN gets the same range message as Wide.
    with("NaN", [](SceneCamera& c) { c.horizontal_fov = NAN; });
    // Still looks down -z, so this up vector lies along the view direction; its length of 2 does
    // not change that.
    with("Nodding", [](SceneCamera& c) { c.up = {0, 0, 2}; });
    with("Headless", [](SceneCamera& c) { c.forward = {}; });
    // Appends a copy of the last node and puts infinity into one entry of its rest matrix. The
    // copy is last, so Lost's index is size - 1, which is why this push_back must run before
    // with("Lost").
    scene.animation.nodes.push_back(scene.animation.nodes.back());
    scene.animation.nodes.back().rest.m[1][3] = INFINITY;
    with("Lost", [&](SceneCamera& c) {
        c.node = static_cast<std::int32_t>(scene.animation.nodes.size() - 1);
    });
    // The prefix that every refusal below shares.
    const std::string cannot = "--camera: scene camera ";
    const std::pair<const char*, std::string> cases[] = {
        {"Flat", cannot + "\"Flat\" cannot be used: its horizontal field of view is 0 (an "
                          "orthographic camera, or a file that gives no aspect ratio)"},
        {"Squashed", cannot + "\"Squashed\" cannot be used: its transform scales it to nothing, "
                              "or its directions are zero"},
        {"Wide", cannot + "\"Wide\" cannot be used: its horizontal field of view is not within 0 "
                          "and 180 degrees"},
        {"NaN", cannot + "\"NaN\" cannot be used: its horizontal field of view is not within 0 "
                         "and 180 degrees"},
        {"Nodding", cannot + "\"Nodding\" cannot be used: its up direction is along its view "
                             "direction"},
        {"Headless", cannot + "\"Headless\" cannot be used: its transform scales it to nothing, "
                              "or its directions are zero"},
        {"Lost", cannot + "\"Lost\" cannot be used: its transform is not finite"},
    };
    // Each camera is refused only when picked by name, at time 0; the scene as a whole still
    // loads.
    for (const auto& [name, message] : cases) {
        EXPECT_EQ(usage_error_of(scene, name), message) << name;
    }
}

// Debian's assimp-testmodels: FBX files Blender wrote, whose cameras look
// down +x in their node's frame and give the full angle.
TEST(SceneCameras, AnFbxFilesCameraIsUsable) {
    // When the model file is not there, the test is skipped rather than failed.
    const std::string path = std::string(KELMORA_ASSIMP_MODELS) + "/FBX/spider.fbx";
    if (!std::ifstream(path)) {
        GTEST_SKIP() << path << " is not installed (assimp-testmodels)";
    }
    const Scene scene = read_scene(path);
    // The file holds exactly one camera, 49.1 degrees wide.
    EXPECT_EQ(camera_list(scene), std::vector<std::string>{"Camera\t49.1 degrees wide"});
    const CameraSettings settings = camera_settings_at(scene, scene.cameras[0], 0.0);
    EXPECT_NO_THROW(check_camera(settings));
    // A 16:9 aspect, within 1e-5.
    EXPECT_NEAR(scene.cameras[0].aspect, 16.0f / 9.0f, 1e-5f);
}
