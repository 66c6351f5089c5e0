// kelmora-render over a range of frames, run as a user runs it: keys over
// frames, the scene file's cameras, the files each frame writes and the
// commands they record, and the refusals that come before any file.
#include "render_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const std::string scenes = KELMORA_SCENE_DIR;
const std::vector<std::string> small{"--width", "32", "--height", "24", "--spp", "2", "--quiet"};

std::vector<std::string> with_small(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), small.begin(), small.end());
    return arguments;
}

// The recorded command, run again into `out`: the one frame it records.
ProgramResult render_again(const std::string& image, const std::string& out) {
    const std::string command = kelmora_attributes(image).at("kelmora:command");
    const std::string shell = "eval \"$0 ${1#kelmora-render} --quiet --out $2\"";
    return run_program("/bin/sh", {"-c", shell, kelmora_render_exe(), command, out});
}

} // namespace

// Each frame of a keyed shot is the still render with that frame's values,
// bit for bit, records its own values, and its command renders it again.
TEST(RenderShot, EachFrameIsTheStillOfItsOwnValues) {
    const ScratchFolder folder;
    const ProgramResult shot = render(
        with_small({"--frames", "1-7:3", "--amount", "0.25@1,0.75@7:ease", "--scale-x", "1@1,1.5@7",
                    "--eye", "0,1.6,7@1,1,1.6,6@7", "--out", folder.file("shot.##.exr")}));
    ASSERT_EQ(shot.exit_code, 0) << shot.err;
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"shot.01.exr", "shot.04.exr", "shot.07.exr"}));
    const struct {
        const char* file;
        const char* amount;
        const char* scale_x;
        const char* eye;
    } frames[] = {{"shot.01.exr", "0.25", "1", "0,1.6,7"},
                  {"shot.04.exr", "0.5", "1.25", "0.5,1.6,6.5"},
                  {"shot.07.exr", "0.75", "1.5", "1,1.6,6"}};
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.file);
        const auto recorded = kelmora_attributes(folder.file(frame.file));
        EXPECT_EQ(recorded.at("kelmora:amount"), frame.amount);
        EXPECT_EQ(recorded.at("kelmora:scale_x"), frame.scale_x);
        EXPECT_EQ(recorded.at("kelmora:eye"), frame.eye);
        const ProgramResult still =
            render(with_small({"--amount", frame.amount, "--scale-x", frame.scale_x, "--eye",
                               frame.eye, "--out", folder.file("still.exr")}));
        ASSERT_EQ(still.exit_code, 0) << still.err;
        const Pixels shown = read_pixels(folder.file(frame.file));
        EXPECT_EQ(read_pixels(folder.file("still.exr")).values, shown.values);
        ASSERT_EQ(render_again(folder.file(frame.file), folder.file("again.exr")).exit_code, 0);
        EXPECT_EQ(file_bytes(folder.file("again.exr")), file_bytes(folder.file(frame.file)));
    }
}

// A glTF file's animated camera renders the shot from where it is on each
// frame; the frames differ, and each frame's command renders it again.
TEST(RenderShot, AnimatedSceneCameraIsFollowedFrameForFrame) {
    const ScratchFolder folder;
    const ProgramResult shot =
        render(with_small({"--scene", scenes + "/animated.gltf", "--camera", "Orbit", "--frames",
                           "1-49:24", "--out", folder.file("orbit.###.png")}));
    ASSERT_EQ(shot.exit_code, 0) << shot.err;
    std::vector<std::string> eyes;
    for (const char* file : {"orbit.001.png", "orbit.025.png", "orbit.049.png"}) {
        SCOPED_TRACE(file);
        const auto recorded = kelmora_attributes(folder.file(file));
        EXPECT_EQ(recorded.at("kelmora:camera"), "Orbit");
        eyes.push_back(recorded.at("kelmora:eye"));
        ASSERT_EQ(render_again(folder.file(file), folder.file("again.png")).exit_code, 0);
        EXPECT_EQ(file_bytes(folder.file("again.png")), file_bytes(folder.file(file)));
    }
    EXPECT_NE(eyes[0], eyes[1]);
    EXPECT_NE(eyes[1], eyes[2]);
}

TEST(RenderShot, ListsTheSceneFilesCameras) {
    const ProgramResult listed = render({"--scene", scenes + "/animated.gltf", "--list-cameras"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out.rfind("Still\t", 0), 0u) << listed.out;
    EXPECT_NE(listed.out.find("\nOrbit\t"), std::string::npos) << listed.out;
}

// Bad ranges, keys and cameras are one line and exit code 2, before any
// frame is written.
TEST(RenderShot, RefusesBeforeWritingAnyFrame) {
    const std::string animated = scenes + "/animated.gltf";
    const struct {
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {{"--frames", "5-1", "--out", "f.#.png"}, "--frames:"},
        {{"--frames", "", "--out", "f.#.png"}, "--frames:"},
        {{"--frames", "1-100", "--out", "f.#.png"}, "--out:"},
        {{"--frames", "1-3", "--out", "f.png"}, "--out:"},
        {{"--frames", "1-3", "--amount", "1@5,0@2", "--out", "f.#.png"}, "--amount:"},
        {{"--frames", "1-3", "--amount", "1@2,0@2", "--out", "f.#.png"}, "--amount:"},
        {{"--amount", "0@1,1@3", "--out", "f.png"}, "--amount: keys over frames need --frames"},
        {{"--frames", "1-3", "--clip-value", "1@1", "--out", "f.#.png"}, "--clip-value:"},
        {{"--skip-existing", "--out", "f.png"}, "--skip-existing requires --frames"},
        {{"--frames", "1-2", "--serve"}, "--frames cannot go with --serve"},
        {{"--frames", "1-3", "--eye", "0,0,0@1,0,0,-4@3", "--look-at", "0,0,-2", "--out",
          "f.#.png"},
         "--look-at must differ from --eye"},
        {{"--scene", animated, "--camera", "Nowhere", "--out", "f.png"},
         "--camera: the scene has no camera \"Nowhere\""},
        {{"--scene", animated, "--camera", "Flat", "--out", "f.png"}, "--camera:"},
        {{"--camera", "Still", "--out", "f.png"}, "--camera:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ScratchFolder folder;
        std::vector<std::string> arguments = c.arguments;
        for (std::string& word : arguments) {
            if (word.rfind("f.", 0) == 0) {
                word = folder.file(word);
            }
        }
        const ProgramResult refused = render(with_small(arguments));
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_EQ(refused.err.find("kelmora-render: " + std::string(c.reason)), 0u) << refused.err;
        EXPECT_EQ(refused.err.find('\n'), refused.err.size() - 1) << refused.err;
        EXPECT_TRUE(folder.entries().empty());
    }
}
