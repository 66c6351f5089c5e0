// kelmora-render end to end: the built executable, the built plug-in and the
// files it writes, run as a user would run them.
#include "render_files.h"
#include "run_program.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool is_empty(const float* rgba) {
    return rgba[0] == 0.0f && rgba[1] == 0.0f && rgba[2] == 0.0f && rgba[3] == 0.0f;
}

// Frame coordinates (-1..1 across, 1..-1 down) of a raster position.
double frame_x(double raster_x, int width) {
    return 2.0 * raster_x / width - 1.0;
}
double frame_y(double raster_y, int height) {
    return 1.0 - 2.0 * raster_y / height;
}

// The squared ellipse radius at the pixel's nearest and farthest points.
void ellipse_radius_range(int x, int y, int width, int height, double& nearest, double& farthest) {
    farthest = 0.0;
    for (const int corner_x : {x, x + 1}) {
        for (const int corner_y : {y, y + 1}) {
            const double fx = frame_x(corner_x, width);
            const double fy = frame_y(corner_y, height);
            farthest = std::max(farthest, fx * fx + fy * fy);
        }
    }
    // The frame centre clamped into the pixel is its nearest point.
    const double near_x = std::clamp(0.0, frame_x(x, width), frame_x(x + 1, width));
    const double near_y = std::clamp(0.0, frame_y(y + 1, height), frame_y(y, height));
    nearest = near_x * near_x + near_y * near_y;
}

} // namespace

TEST(RenderLens, ClipWithFullAmountKeepsOnlyTheInscribedEllipse) {
    ScratchFolder folder;
    const int width = 48, height = 32;
    const Pixels image = render_exr(
        folder, {"--width", "48", "--height", "32", "--spp", "4", "--amount", "1", "--clip"});
    int inside = 0, outside = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double nearest = 0.0, farthest = 0.0;
            ellipse_radius_range(x, y, width, height, nearest, farthest);
            const float* pixel = image.at(x, y);
            if (nearest > 1.0 + 1e-4) {
                EXPECT_TRUE(is_empty(pixel)) << "outside the ellipse at " << x << "," << y;
                ++outside;
            } else if (farthest < 1.0 - 1e-4) {
                EXPECT_EQ(pixel[3], 1.0f) << "inside the ellipse at " << x << "," << y;
                EXPECT_GT(pixel[0] + pixel[1] + pixel[2], 0.0f) << "at " << x << "," << y;
                ++inside;
            }
        }
    }
    // Both kinds must really have been checked.
    EXPECT_GT(inside, width * height / 2);
    EXPECT_GT(outside, width * height / 8);
}

TEST(RenderLens, ZeroAmountWithClipIsAllBlack) {
    ScratchFolder folder;
    const std::string out = folder.file("black.exr");
    const ProgramResult result = render({"--width", "20", "--height", "14", "--spp", "2",
                                         "--amount", "0", "--clip", "--out", out, "--exr-float"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("100.0% of eye rays blacked out by the lens"), std::string::npos)
        << result.out;
    const Pixels image = read_pixels(out);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            EXPECT_TRUE(is_empty(image.at(x, y))) << "at " << x << "," << y;
        }
    }
}

TEST(RenderLens, CentrePixelMatchesThePinhole) {
    ScratchFolder folder;
    // Odd sizes put a pixel centre, and with one sample its eye ray, on the
    // view axis, which the lens leaves where it is.
    const std::vector<std::string> frame{"--width", "33", "--height", "25", "--spp", "1"};
    std::vector<std::string> lens = frame, pinhole = frame;
    lens.insert(lens.end(), {"--amount", "1", "--clip"});
    pinhole.push_back("--no-lens");
    const Pixels through_lens = render_exr(folder, lens);
    const Pixels plain = render_exr(folder, pinhole);
    const float* centre = through_lens.at(16, 12);
    const float* expected = plain.at(16, 12);
    for (int channel = 0; channel < 4; ++channel) {
        EXPECT_EQ(centre[channel], expected[channel]) << "channel " << channel;
    }
    EXPECT_EQ(centre[3], 1.0f);
    // And the lens really bends away from the centre.
    EXPECT_NE(std::memcmp(through_lens.values.data(), plain.values.data(),
                          plain.values.size() * sizeof(float)),
              0);
}

// Lens settings whose bent rays have NaN components (by the shader's design)
// for part of the frame. Embree would abort on such rays: the renderer must
// black them out instead and finish the image.
TEST(RenderLens, NanProducingSettingsStillRender) {
    const std::vector<std::vector<std::string>> settings{
        {"--amount", "1", "--no-clip"}, // f reaches 2 in the corners
        {"--amount", "2", "--clip-value", "2"},
        {"--scale-x", "4", "--no-clip"},
        {"--amount", "-1", "--no-clip"},
    };
    for (const auto& lens : settings) {
        std::string shown;
        for (const std::string& argument : lens) {
            shown += argument + " ";
        }
        SCOPED_TRACE(shown);
        ScratchFolder folder;
        std::vector<std::string> arguments{"--width", "24", "--height", "18", "--spp", "2"};
        arguments.insert(arguments.end(), lens.begin(), lens.end());
        const Pixels image = render_exr(folder, arguments);
        int empty = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                empty += is_empty(image.at(x, y)) ? 1 : 0;
            }
        }
        EXPECT_GT(empty, 0);
        EXPECT_EQ(image.at(12, 9)[3], 1.0f) << "the centre still traces";
    }
}

TEST(RenderImage, WritesEachFormat) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        OIIO::TypeDesc stored;
        int channels; // 3: composited over black
    };
    const std::vector<Case> cases{
        {"frame.png", {}, OIIO::TypeDesc::UINT8, 4},
        {"frame.png", {"--depth", "16"}, OIIO::TypeDesc::UINT16, 4},
        {"frame.EXR", {}, OIIO::TypeDesc::HALF, 4},
        {"frame.exr", {"--exr-float"}, OIIO::TypeDesc::FLOAT, 4},
        {"frame.tif", {}, OIIO::TypeDesc::UINT8, 4},
        {"frame.tiff", {"--depth", "16"}, OIIO::TypeDesc::UINT16, 4},
        {"frame.tif", {"--depth", "float"}, OIIO::TypeDesc::FLOAT, 4},
        {"frame.jpg", {"--jpeg-quality", "95"}, OIIO::TypeDesc::UINT8, 3},
    };
    for (const Case& format : cases) {
        SCOPED_TRACE(format.name + testing::PrintToString(format.extra));
        ScratchFolder folder;
        std::vector<std::string> arguments{
            "--width", "16",       "--height", "12",    "--spp",
            "1",       "--amount", "1",        "--out", folder.file(format.name)};
        arguments.insert(arguments.end(), format.extra.begin(), format.extra.end());
        const ProgramResult result = render(arguments);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const Pixels image = read_pixels(folder.file(format.name));
        EXPECT_EQ(image.width, 16);
        EXPECT_EQ(image.height, 12);
        EXPECT_EQ(image.channels, format.channels);
        EXPECT_EQ(image.stored, format.stored);
        const float* corner = image.at(0, 0);
        const float* centre = image.at(8, 6);
        if (format.channels == 4) {
            EXPECT_EQ(corner[3], 0.0f) << "the corner is outside the ellipse";
            EXPECT_EQ(centre[3], 1.0f);
        } else {
            EXPECT_LT(corner[0] + corner[1] + corner[2], 0.05f) << "the corner is black";
            EXPECT_GT(centre[0] + centre[1] + centre[2], 0.1f);
        }
        // Only the image: no temporary file stays behind.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{format.name});
    }
}

// Alpha is coverage, stored as it is in every format: the pixels on the
// lens's edge, part covered, hold the float render's alpha to within the
// file's rounding (no transfer function applies to alpha).
TEST(RenderImage, EdgeCoverageIsTheSameAlphaInEveryFormat) {
    ScratchFolder folder;
    const std::vector<std::string> frame{"--width", "32", "--height", "24", "--spp", "16"};
    const auto rendered = [&](const std::string& name, std::vector<std::string> extra) {
        extra.insert(extra.end(), frame.begin(), frame.end());
        extra.insert(extra.end(), {"--out", folder.file(name)});
        EXPECT_EQ(render(extra).exit_code, 0);
        return read_pixels(folder.file(name));
    };
    const Pixels exact = rendered("exact.exr", {"--exr-float"});
    const struct {
        const char* name;
        std::vector<std::string> extra;
        float level;
    } cases[] = {{"edge.png", {}, 1.0f / 255.0f},
                 {"edge16.png", {"--depth", "16"}, 1.0f / 65535.0f},
                 {"edge.tif", {}, 1.0f / 255.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixels stored = rendered(c.name, c.extra);
        int part_covered = 0;
        for (int y = 0; y < exact.height; ++y) {
            for (int x = 0; x < exact.width; ++x) {
                const float alpha = exact.at(x, y)[3];
                part_covered += alpha > 0.05f && alpha < 0.95f;
                EXPECT_NEAR(stored.at(x, y)[3], alpha, c.level * 0.51f) << x << "," << y;
            }
        }
        EXPECT_GT(part_covered, 10);
    }
}

// The summary tells the lens's blacked-out rays from untraceable ones, and a
// picture with nothing in it comes with one line saying so, and why.
TEST(RenderLens, EmptyRaysAreCountedAndAnEmptyPictureIsReported) {
    struct Case {
        std::vector<std::string> lens;
        const char* summary;
        const char* warning; // empty: no warning
    };
    const std::vector<Case> cases{
        {{}, "% untraceable", ""},
        {{"--amount", "0"},
         "100.0% of eye rays blacked out by the lens, 0.0% untraceable",
         "every eye ray came back empty: amount 0 with clipping"},
        {{"--amount", "nan"},
         "0.0% of eye rays blacked out by the lens, 100.0% untraceable",
         "every eye ray came back empty: --amount is not a finite number"},
        {{"--amount", "1e40"}, "100.0% untraceable", "--amount is not a finite number"},
        {{"--scale-z", "inf", "--no-clip"}, "100.0% untraceable", "--scale-z is not a finite"},
        {{"--no-clip", "--amount", "3"}, "0.0% of eye rays blacked out by the lens", ""},
        {{"--no-lens"}, "0.0% of eye rays blacked out (no lens)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.lens));
        ScratchFolder folder;
        std::vector<std::string> arguments{"--width", "12",    "--height",
                                           "8",       "--spp", "1",
                                           "--quiet", "--out", folder.file("f.png")};
        arguments.insert(arguments.end(), c.lens.begin(), c.lens.end());
        const ProgramResult result = render(arguments);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.out.find(c.summary), std::string::npos) << result.out;
        if (*c.warning == '\0') {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.err.rfind("kelmora-render: warning: ", 0), 0u) << result.err;
            EXPECT_NE(result.err.find(c.warning), std::string::npos) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
    }
}

// With --fit circle the edge is the circle inscribed in a wide frame: the
// middle of the left edge, inside the ellipse, is blacked out.
TEST(RenderLens, CircleFitClipsToTheInscribedCircle) {
    ScratchFolder folder;
    const std::vector<std::string> frame{"--width", "32", "--height", "18",
                                         "--spp",   "1",  "--quiet"};
    std::vector<std::string> ellipse = frame, circle = frame;
    ellipse.insert(ellipse.end(), {"--out", folder.file("ellipse.exr")});
    circle.insert(circle.end(), {"--fit", "circle", "--out", folder.file("circle.exr")});
    ASSERT_EQ(render(ellipse).exit_code, 0);
    ASSERT_EQ(render(circle).exit_code, 0);
    const Pixels wide = read_pixels(folder.file("ellipse.exr"));
    const Pixels round = read_pixels(folder.file("circle.exr"));
    EXPECT_EQ(wide.at(2, 9)[3], 1.0f);
    EXPECT_EQ(round.at(2, 9)[3], 0.0f);
    EXPECT_EQ(round.at(16, 1)[3], 1.0f) << "the circle reaches the top edge";
    EXPECT_EQ(round.at(16, 9)[3], 1.0f);
}

// The refusals that need the process: the exit code, a single line on
// standard error, no file left behind, and no hang on a file Assimp alone
// would never finish reading. The parser's and the stages' refusals are
// checked in-process, one table each (plan_test, scene_file_test, run_test).
TEST(RenderCommandLine, BadInputIsOneLineAnExitCodeAndNoFile) {
    struct BadInput {
        const char* what;
        std::vector<std::string> arguments; // "@" stands for the scratch folder
        const char* message;                // must appear in the one line on stderr
        int exit_code;
    };
    const std::vector<BadInput> cases{
        {"unknown flag", {"--frobnicate"}, "--frobnicate", 2},
        {"region past the frame",
         {"--region", "0,0,9,8"},
         "--region: '0,0,9,8' reaches outside the 8x8 frame",
         2},
        {"sheet too large", {"--width", "9000", "--compare"}, "at most 16384 a side", 2},
        {"missing plug-in", {"--plugin", "@nothing.so"}, "no such file", 1},
        {"plug-in that is no library",
         {"--plugin", "@endless.ply"},
         "endless.ply is not a shared library (no ELF header); this kelmora-render loads "
         "x86-64 plug-ins",
         1},
        {"unknown extension", {"--out", "@out.bmp"}, "unknown output format ('.bmp')", 2},
        {"flag of another format", {"--exr-float"}, "--exr-float: applies to an .exr only", 2},
        {"PLY header without its end",
         {"--scene", "@endless.ply"},
         "endless.ply: cannot be read: its PLY header has no end_header line",
         1},
        {"merge of a missing file", {"--merge", "@gone.exr"}, "cannot merge", 1},
    };
    for (const BadInput& bad : cases) {
        SCOPED_TRACE(bad.what);
        ScratchFolder folder;
        std::ofstream(folder.file("endless.ply"))
            << "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
               "property float z\n0 0 0\n1 0 0\n0 1 0\n";
        const std::vector<std::string> given = folder.entries();
        std::vector<std::string> arguments{"--width", "8", "--height", "8",
                                           "--spp",   "1", "--out",    folder.file("out.png")};
        for (const std::string& argument : bad.arguments) {
            arguments.push_back(argument.rfind('@', 0) == 0 ? folder.file(argument.substr(1))
                                                            : argument);
        }
        const ProgramResult result = render(arguments);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_code, bad.exit_code);
        EXPECT_NE(result.err.find(bad.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.rfind("kelmora-render: ", 0), 0u) << result.err;
        EXPECT_EQ(folder.entries(), given);
    }
}

TEST(RenderCommandLine, HelpNamesEveryFlagWithItsDefault) {
    const ProgramResult result = render({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    for (const char* flag : {"--width INT=640", "--spp INT=16", "--amount FLOAT=0.75",
                             "--out FILE=fisheye.png", "--plugin", "--no-lens", "--clip-value"}) {
        EXPECT_NE(result.out.find(flag), std::string::npos) << flag;
    }
}

TEST(RenderCommandLine, VersionNamesTheRendererAndThePlugin) {
    const ProgramResult result = render({"--version"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.rfind("kelmora-render " KELMORA_VERSION "\n", 0), 0u) << result.out;
    EXPECT_NE(result.out.find(": shader kelmora, version 1\n"), std::string::npos) << result.out;
}

namespace {

// A run of kelmora-render, and whether it should load each of its modules.
struct LoadCase {
    const char* name;
    std::vector<std::string> arguments; // after the scratch folder's output, if any
    const char* out;                    // file name in the scratch folder; null for none
    bool formats, oiio;
};

// The shared objects the dynamic loader reports loading (LD_DEBUG=files).
std::string loaded_objects(const ProgramResult& result) {
    std::string loaded;
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find("file=");
        if (start != std::string::npos) {
            loaded += line.substr(start, line.find(' ', start) - start) + "\n";
        }
    }
    return loaded;
}

bool mentions(const std::string& loaded, const char* name) {
    return loaded.find(name) != std::string::npos;
}

} // namespace

// A run loads the formats module for an EXR, TIFF or JPEG, the OpenImageIO
// module for what only OpenImageIO does, and neither to write a PNG, show
// its help or version, or refuse a command line; never OpenImageIO itself
// but through its module.
TEST(RenderStartUp, ARunLoadsOnlyTheModulesItNeeds) {
    const std::vector<std::string> small{"--width", "32", "--height", "24", "--spp", "1"};
    const LoadCase cases[] = {
        {"version", {"--version"}, nullptr, false, false},
        {"help", {"--help"}, nullptr, false, false},
        {"refused", {"--width", "0"}, nullptr, false, false},
        {"png", small, "frame.png", false, false},
        {"exr", small, "frame.exr", true, false},
        {"jpeg", small, "frame.jpg", true, false},
        {"labelled sheet",
         {"--width", "64", "--height", "48", "--spp", "1", "--compare"},
         "sheet.png",
         false,
         true},
    };
    const ScratchFolder folder;
    for (const LoadCase& tested : cases) {
        std::vector<std::string> arguments{"LD_DEBUG=files", kelmora_render_exe()};
        arguments.insert(arguments.end(), tested.arguments.begin(), tested.arguments.end());
        if (tested.out != nullptr) {
            arguments.insert(arguments.end(), {"--quiet", "--out", folder.file(tested.out)});
        }
        const ProgramResult result = run_program("/usr/bin/env", arguments);
        EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 2) << tested.name << result.err;
        const std::string loaded = loaded_objects(result);
        EXPECT_EQ(mentions(loaded, "kelmora-formats.so"), tested.formats) << tested.name << loaded;
        EXPECT_EQ(mentions(loaded, "kelmora-oiio.so"), tested.oiio) << tested.name << loaded;
        EXPECT_EQ(mentions(loaded, "libOpenImageIO.so"), tested.oiio) << tested.name << loaded;
    }
}
