// kelmora-render's --stmap, --stmap-inverse and --warp, run as a user runs
// them: the files they write against the stage's own answers, what those
// files record, sequences over --frames, and the refusals that leave no file.
#include "lens_map/inverse_map.h"
#include "lens_map_fixture.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

std::vector<std::string> with(std::vector<std::string> flags,
                              const std::vector<std::string>& more) {
    flags.insert(flags.end(), more.begin(), more.end());
    return flags;
}

// The command a file records, run again with `more` arguments after it.
ProgramResult run_recorded(const std::string& command, const std::vector<std::string>& more = {}) {
    const std::string shell = R"(c=$1; shift; eval "\"\$0\" ${c#kelmora-render} --quiet \"\$@\"")";
    std::vector<std::string> words{"-c", shell, kelmora_render_exe(), command};
    words.insert(words.end(), more.begin(), more.end());
    return run_program("/bin/sh", words);
}

// A --no-lens render the warps take as their plate; it records its optics.
std::string write_plate(const ScratchFolder& folder, const std::string& name, int width,
                        int height) {
    const std::string plate = folder.file(name);
    const ProgramResult made = render({"--no-lens", "--spp", "1", "--width", std::to_string(width),
                                       "--height", std::to_string(height), "--out", plate});
    if (made.exit_code != 0) {
        throw std::runtime_error("the plate did not render: " + made.err);
    }
    return plate;
}

// A command line kelmora-render refuses: with which exit code, and a word of
// the one line it must print.
struct Refusal {
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
    const char* says;
};

// Each case refused with its one line and exit code, the folder left with
// only the files it had.
void expect_refused(const std::vector<Refusal>& cases, const ScratchFolder& folder,
                    const std::vector<std::string>& files) {
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult result = render(c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(folder.entries(), files);
    }
}

} // namespace

// The map --stmap writes is the stage's forward map bit for bit, for lenses
// that stay inside the frame and lenses that look beyond it; the summary
// says how large a plate the latter need, and the file's command makes the
// same map again.
TEST(LensMapCommand, StmapIsTheForwardMapItRecords) {
    const LensCase cases[] = {
        {"default", {0.75f, 1.0f, 1.0f, 1.0f, 1}, krender::ImageFit::ellipse, 64, 48},
        {"circle, unclipped", {0.5f, 1.0f, 1.0f, 1.0f, 0}, krender::ImageFit::circle, 40, 60},
        {"beyond the frame", {1.5f, 1.5f, 1.0f, 1.0f, 1}, krender::ImageFit::ellipse, 48, 48},
    };
    for (const LensCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFolder folder;
        const std::string file = folder.file("map.exr");
        const ProgramResult made =
            render(with(c.render_flags(), {"--width", std::to_string(c.width), "--height",
                                           std::to_string(c.height), "--stmap", file}));
        ASSERT_EQ(made.exit_code, 0) << made.err;
        const krender::StMap map = krender::forward_map(c.lens(), c.camera(), c.width, c.height);
        EXPECT_EQ(read_pixels(file).values, map.rgba);
        const bool beyond = krender::map_figures(map).reach.scale() > 1.0;
        EXPECT_EQ(made.out.find("a plate ") != std::string::npos, beyond) << made.out;
        const auto recorded = kelmora_attributes(file);
        EXPECT_EQ(recorded.at("kelmora:stmap"), "forward");
        EXPECT_EQ(recorded.at("kelmora:amount"), c.render_flags()[1]);
        std::filesystem::remove(file);
        ASSERT_EQ(run_recorded(recorded.at("kelmora:command")).exit_code, 0);
        EXPECT_EQ(read_pixels(file).values, map.rgba);
    }
}

// Both maps from one run: the inverse undoes the forward map to within the
// tolerance its summary states, measured here against the forward file.
TEST(LensMapCommand, BothMapsInOneRunUndoEachOther) {
    const ScratchFolder folder;
    const ProgramResult made =
        render({"--width", "80", "--height", "60", "--stmap", folder.file("forward.exr"),
                "--stmap-inverse", folder.file("inverse.exr")});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_NE(made.out.find("STMap 80x60"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("inverse STMap over the 80x60 plate"), std::string::npos) << made.out;
    EXPECT_EQ(kelmora_attributes(folder.file("inverse.exr")).at("kelmora:stmap"), "inverse");
    const Pixels forward = read_pixels(folder.file("forward.exr"));
    const Pixels inverse = read_pixels(folder.file("inverse.exr"));
    std::size_t checked = 0;
    for (int y = 0; y < inverse.height; ++y) {
        for (int x = 0; x < inverse.width; ++x) {
            const float* back = inverse.at(x, y);
            const bool central = x >= 20 && x < 60 && y >= 15 && y < 45;
            if (back[3] != 1.0f || !central) {
                continue;
            }
            // The lens pixel the inverse names, and where its forward map lands.
            const int lens_x = static_cast<int>(back[0] * 80.0f);
            const int lens_y = static_cast<int>((1.0f - back[1]) * 60.0f);
            const float* there = forward.at(lens_x, lens_y);
            if (there[3] != 1.0f) {
                continue;
            }
            // Read at the nearest pixel centre: within a pixel of the lens's stretch.
            EXPECT_NEAR(static_cast<double>(there[0]) * 80.0, x + 0.5, 3.0) << x << "," << y;
            EXPECT_NEAR((1.0 - static_cast<double>(there[1])) * 60.0, y + 0.5, 3.0)
                << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000u);
}

// --warp keeps the image's size (or the size asked, with its aspect ratio),
// its channels and, where the format holds it, its pixel type, with alpha 0
// outside the lens's edge; it records the optics it found and a command
// that warps the image again to the same bytes.
TEST(LensMapCommand, WarpKeepsTheImageAndRecordsItsOptics) {
    const ScratchFolder folder;
    const std::string plate = write_plate(folder, "plate.png", 96, 72);
    const struct {
        const char* name;
        std::vector<std::string> flags;
        const char* out;
        int width, height;
    } cases[] = {
        {"the image's size", {}, "same.png", 96, 72},
        {"width only", {"--width", "48"}, "half.png", 48, 36},
        {"height only", {"--height", "36"}, "half_too.png", 48, 36},
        {"to an .exr", {"--width", "32", "--height", "24"}, "small.exr", 32, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = folder.file(c.out);
        const ProgramResult warped = render(with({"--warp", plate, "--out", out}, c.flags));
        ASSERT_EQ(warped.exit_code, 0) << warped.err;
        EXPECT_NE(warped.out.find("aperture and focal the image records"), std::string::npos);
        const Pixels lens = read_pixels(out);
        EXPECT_EQ(lens.width, c.width);
        EXPECT_EQ(lens.height, c.height);
        EXPECT_EQ(lens.channels, 4);
        EXPECT_EQ(lens.at(0, 0)[3], 0.0f) << "a corner lies outside the lens's edge";
        EXPECT_EQ(lens.at(c.width / 2, c.height / 2)[3], 1.0f);
        const auto recorded = kelmora_attributes(out);
        EXPECT_EQ(recorded.at("kelmora:warp"), plate);
        EXPECT_EQ(recorded.at("kelmora:aperture"), "3");
        const std::string again = folder.file(std::string("again_") + c.out);
        ASSERT_EQ(run_recorded(recorded.at("kelmora:command"), {"--out", again}).exit_code, 0);
        EXPECT_EQ(file_bytes(again), file_bytes(out));
    }
}

// The warp works in the image's own values and hands the output linear
// light or sRGB as its format holds it: a linear .exr plate warped to a .png
// looks as the same plate's .png warped to a .png, and back: on average to
// within what averaging in the one kind of value or the other (and the
// .png's clipping above 1) changes, about 0.02; a missed transfer function
// costs over 0.1.
TEST(LensMapCommand, WarpedValuesSuitTheOutputsFormat) {
    const ScratchFolder folder;
    ASSERT_EQ(render({"--no-lens", "--spp", "1", "--width", "64", "--height", "48", "--exr-float",
                      "--out", folder.file("plate.exr")})
                  .exit_code,
              0);
    ASSERT_EQ(render({"--no-lens", "--spp", "1", "--width", "64", "--height", "48", "--depth", "16",
                      "--out", folder.file("plate.png")})
                  .exit_code,
              0);
    const struct {
        const char* from;
        const char* to;
        const char* same_as;
        float within;
    } cases[] = {{"plate.exr", "from_exr.png", "from_png.png", 0.05f},
                 {"plate.png", "from_png.exr", "from_exr.exr", 0.05f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        ASSERT_EQ(render({"--warp", folder.file(c.from), "--out", folder.file(c.to)}).exit_code, 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        const std::string other = c.same_as;
        const std::string plate =
            other.find("exr.") != std::string::npos ? "plate.exr" : "plate.png";
        ASSERT_EQ(render({"--warp", folder.file(plate), "--out", folder.file(c.same_as)}).exit_code,
                  0);
        const Pixels warped = read_pixels(folder.file(c.to));
        const Pixels expected = read_pixels(folder.file(c.same_as));
        ASSERT_EQ(warped.values.size(), expected.values.size());
        double difference = 0.0;
        int compared = 0;
        for (int y = 0; y < warped.height; ++y) {
            for (int x = 0; x < warped.width; ++x) {
                if (expected.at(x, y)[3] < 1.0f) {
                    continue; // the colour on the edge is as coarse as its alpha
                }
                for (int channel = 0; channel < 3; ++channel) {
                    difference += std::fabs(static_cast<double>(warped.at(x, y)[channel]) -
                                            static_cast<double>(expected.at(x, y)[channel]));
                    ++compared;
                }
            }
        }
        ASSERT_GT(compared, 0);
        EXPECT_LT(difference / compared, static_cast<double>(c.within));
    }
}

// A sequence over --frames: each frame's image and output carry its number,
// a keyed lens takes each frame's value, every frame is the single --warp
// of its values bit for bit, and the map is worked out once for a constant
// lens.
TEST(LensMapCommand, WarpsASequenceComputingTheMapOnce) {
    const ScratchFolder folder;
    for (const char* frame : {"plate.0001.png", "plate.0002.png", "plate.0003.png"}) {
        write_plate(folder, frame, 40, 30);
    }
    const ProgramResult constant = render({"--warp", folder.file("plate.####.png"), "--frames",
                                           "1-3", "--out", folder.file("lens.####.png")});
    ASSERT_EQ(constant.exit_code, 0) << constant.err;
    std::size_t reused = 0;
    for (std::size_t at = 0; (at = constant.out.find("the map reused", at)) != std::string::npos;
         ++at) {
        ++reused;
    }
    EXPECT_EQ(reused, 2u) << constant.out;

    const ProgramResult keyed =
        render({"--warp", folder.file("plate.0001.png"), "--frames", "1-3", "--amount",
                "0.25@1,0.75@3", "--out", folder.file("breathe.#.exr")});
    ASSERT_EQ(keyed.exit_code, 0) << keyed.err;
    const char* amounts[] = {"0.25", "0.5", "0.75"};
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        const std::string file = folder.file("breathe." + std::to_string(frame) + ".exr");
        EXPECT_EQ(kelmora_attributes(file).at("kelmora:amount"), amounts[frame - 1]);
        const std::string still = folder.file("still.exr");
        ASSERT_EQ(render({"--warp", folder.file("plate.0001.png"), "--amount", amounts[frame - 1],
                          "--out", still})
                      .exit_code,
                  0);
        EXPECT_EQ(read_pixels(still).values, read_pixels(file).values);
    }
}

// Each frame's plate is read while the frame before is warped: every frame
// of a sequence of different plates is still the single --warp of its own
// plate, and a plate whose pixels cannot be read stops the run at its frame
// with one line, after the frames before it and before any after it.
TEST(LensMapCommand, ReadsEachPlateAheadForItsOwnFrame) {
    const ScratchFolder folder;
    for (int frame = 1; frame <= 3; ++frame) {
        const std::string plate = folder.file("plate.000" + std::to_string(frame) + ".exr");
        ASSERT_EQ(render({"--no-lens", "--spp", "1", "--width", "64", "--height", "48", "--eye",
                          "0," + std::to_string(frame) + ",5", "--out", plate})
                      .exit_code,
                  0);
    }
    const std::vector<std::string> sequence{"--warp", folder.file("plate.####.exr"), "--frames",
                                            "1-3"};
    ASSERT_EQ(render(with(sequence, {"--out", folder.file("lens.####.exr")})).exit_code, 0);
    for (int frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        const std::string number = "000" + std::to_string(frame);
        const std::string still = folder.file("still.exr");
        ASSERT_EQ(
            render({"--warp", folder.file("plate." + number + ".exr"), "--out", still}).exit_code,
            0);
        EXPECT_EQ(read_pixels(still).values,
                  read_pixels(folder.file("lens." + number + ".exr")).values);
    }

    // The second plate's header stays whole; its pixels are cut short.
    const std::string cut = folder.file("plate.0002.exr");
    const auto whole = std::filesystem::file_size(cut);
    std::filesystem::resize_file(cut, whole * 3 / 5);
    const ProgramResult stopped = render(with(sequence, {"--out", folder.file("cut.####.exr")}));
    EXPECT_EQ(stopped.exit_code, 1);
    EXPECT_NE(stopped.err.find("plate.0002.exr: not a readable OpenEXR"), std::string::npos)
        << stopped.err;
    EXPECT_EQ(stopped.err.find('\n'), stopped.err.size() - 1) << stopped.err;
    EXPECT_TRUE(std::filesystem::exists(folder.file("cut.0001.exr")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("cut.0002.exr")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("cut.0003.exr")));
}

// Refusals: one line, the exit code, and no file written.
// The output options reach a warp as they reach a render: the depth and
// float EXRs asked for instead of the plate's own type, and a JPEG's quality.
TEST(LensMapCommand, WarpTakesTheOutputOptions) {
    ScratchFolder folder;
    const std::string plate = write_plate(folder, "plate.png", 64, 48);
    struct Case {
        const char* out;
        std::vector<std::string> flags;
        OIIO::TypeDesc stored;
    };
    const Case cases[] = {
        {"plain.png", {}, OIIO::TypeDesc::UINT8},
        {"deep.png", {"--depth", "16"}, OIIO::TypeDesc::UINT16},
        {"half.exr", {}, OIIO::TypeDesc::HALF},
        {"float.exr", {"--exr-float"}, OIIO::TypeDesc::FLOAT},
        {"float.tif", {"--depth", "float"}, OIIO::TypeDesc::FLOAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string out = folder.file(c.out);
        ASSERT_EQ(render(with({"--warp", plate, "--out", out}, c.flags)).exit_code, 0);
        EXPECT_EQ(read_pixels(out).stored, c.stored);
    }
    const std::string rough = folder.file("rough.jpg"), fine = folder.file("fine.jpg");
    ASSERT_EQ(render({"--warp", plate, "--out", rough, "--jpeg-quality", "10"}).exit_code, 0);
    ASSERT_EQ(render({"--warp", plate, "--out", fine, "--jpeg-quality", "95"}).exit_code, 0);
    EXPECT_LT(2 * std::filesystem::file_size(rough), std::filesystem::file_size(fine));
}

TEST(LensMapCommand, RefusesWithOneLineAndNoFile) {
    const ScratchFolder folder;
    const std::string plate = write_plate(folder, "plate.png", 40, 30);
    std::ofstream(folder.file("empty.png")).flush();
    std::ofstream(folder.file("text.jpg")) << "not an image";
    const std::string out = folder.file("out.png");
    const std::vector<Refusal> cases = {
        {"a map not in .exr", {"--stmap", out}, 1, ".exr"},
        {"a map with a scene", {"--stmap", folder.file("m.exr"), "--scene", plate}, 2, "--scene"},
        {"a map with --out", {"--stmap", folder.file("m.exr"), "--out", out}, 2, "--out"},
        {"focal-35mm alone", {"--focal-35mm", "28"}, 2, "--warp"},
        {"a missing image", {"--warp", folder.file("none.png"), "--out", out}, 1, "no such file"},
        {"an empty image", {"--warp", folder.file("empty.png"), "--out", out}, 1, "empty"},
        {"not an image",
         {"--warp", folder.file("text.jpg"), "--out", out},
         1,
         "not a readable JPEG"},
        {"another aspect",
         {"--warp", plate, "--width", "40", "--height", "40", "--out", out},
         2,
         "aspect ratio"},
        {"frames into one file", {"--warp", plate, "--frames", "1-2", "--out", out}, 2, "'#'"},
        {"a depth the format lacks",
         {"--warp", plate, "--depth", "half", "--out", out},
         2,
         "--depth does not apply"},
        {"a quality the format lacks",
         {"--warp", plate, "--jpeg-quality", "50", "--out", out},
         2,
         "--jpeg-quality applies to a .jpg only"},
        {"a sheet", {"--warp", plate, "--compare", "--out", out}, 2, "--compare"},
    };
    expect_refused(cases, folder, {"empty.png", "plate.png", "text.jpg"});
}

// The plate's flags and the new runs' files: a factor that is neither auto
// nor a number from 1 to 16, a flag no run of it takes, a plate past the
// largest image, a file or prefix with no name, and an image to unwarp that
// is not there. One line, the exit code, and no file written.
TEST(LensMapCommand, RefusesBadPlateFlagsAndFilesWithOneLineAndNoFile) {
    const ScratchFolder folder;
    const std::string plate = write_plate(folder, "plate.png", 40, 30);
    const std::string map = folder.file("m.exr"), out = folder.file("out.png");
    const std::string prefix = folder.file("lens");
    const std::vector<Refusal> cases = {
        {"overscan below 1",
         {"--stmap", map, "--overscan", "0.5"},
         2,
         "--overscan: '0.5' is neither"},
        {"overscan NaN", {"--stmap", map, "--overscan", "nan"}, 2, "--overscan: 'nan' is neither"},
        {"overscan a word", {"--ffmpeg-maps", prefix, "--overscan", "x"}, 2, "'x' is neither"},
        {"overscan empty", {"--stmap", map, "--overscan", ""}, 2, "--overscan: '' is neither"},
        {"overscan past 16", {"--stmap", map, "--overscan", "17"}, 2, "a number from 1 to 16"},
        {"overscan infinite", {"--warp", plate, "--overscan", "inf", "--out", out}, 2, "'inf'"},
        {"auto in capitals", {"--stmap", map, "--overscan", "AUTO"}, 2, "'AUTO' is neither"},
        {"density below 1",
         {"--stmap-inverse", map, "--plate-density", "0.5"},
         2,
         "--plate-density: '0.5' is neither"},
        {"density NaN", {"--no-lens", "--plate-density", "nan", "--out", out}, 2, "'nan'"},
        {"density a word", {"--unwarp", plate, "--plate-density", "x", "--out", out}, 2, "'x'"},
        {"overscan on a lens render",
         {"--overscan", "2", "--out", out},
         2,
         "--overscan requires --stmap, --stmap-inverse, --ffmpeg-maps, --warp, --unwarp or "
         "--no-lens"},
        {"auto density on a lens render",
         {"--plate-density", "auto", "--out", out},
         2,
         "--plate-density requires"},
        {"auto overscan in the live preview",
         {"--serve", "--warp", plate, "--overscan", "auto"},
         2,
         "--overscan cannot go with --serve"},
        {"a plate past the largest image",
         {"--stmap", map, "--width", "8000", "--height", "10", "--overscan", "4", "--plate-density",
          "4"},
         2,
         "the plate would be 128000x160 pixels"},
        {"an empty map name", {"--stmap", ""}, 2, "--stmap: needs a file name"},
        {"an empty ffmpeg prefix", {"--ffmpeg-maps", ""}, 2, "--ffmpeg-maps: needs a file name"},
        {"an ffmpeg prefix that is a folder",
         {"--ffmpeg-maps", folder.file("")},
         2,
         "is a folder; the prefix needs a file name"},
        {"an ffmpeg prefix in no folder",
         {"--ffmpeg-maps", folder.file("none/lens")},
         1,
         "output folder does not exist"},
        {"ffmpeg maps with --out", {"--ffmpeg-maps", prefix, "--out", out}, 2, "--out"},
        {"an empty image to unwarp", {"--unwarp", "", "--out", out}, 2, "--unwarp: needs a file"},
        {"a missing image to unwarp",
         {"--unwarp", folder.file("none.png"), "--out", out},
         1,
         "no such file"},
        {"warp and unwarp", {"--warp", plate, "--unwarp", plate, "--out", out}, 2, "--unwarp"},
        {"unwarp with samples", {"--unwarp", plate, "--spp", "4", "--out", out}, 2, "--spp"},
        {"unwarp with a map", {"--unwarp", plate, "--stmap", map}, 2, "--stmap"},
    };
    expect_refused(cases, folder, {"plate.png"});
}
