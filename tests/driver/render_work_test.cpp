// kelmora-render on real work: scene files, merging regions, and comparison
// sheets. Each runs the built executable.
#include "render_files.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

const std::string scenes = KELMORA_SCENE_DIR;

// The fixtures' square is green; the sky is bluer than it is green and the
// ground below the horizon is grey, so only the square passes this.
bool shows_the_square(const float* rgba) {
    return rgba[1] > 2.0f * std::max(rgba[0], rgba[2]);
}

bool same_pixels(const Pixels& a, int ax, int ay, const Pixels& b, int bx, int by, int width,
                 int height) {
    for (int y = 0; y < height; ++y) {
        const std::size_t row_bytes = static_cast<std::size_t>(width * a.channels) * sizeof(float);
        if (std::memcmp(a.at(ax, ay + y), b.at(bx, by + y), row_bytes) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

// Each fixture holds the same two-unit square at the origin, the glTF and
// GLB ones placed there only by their node transforms. Seen from 4 units
// away through a 1-unit aperture it covers the middle half of the frame.
TEST(RenderScene, EachFormatCoversExactlyTheSquaresPixels) {
    for (const char* file : {"quad.obj", "quad.ply", "quad.gltf", "quad.glb"}) {
        SCOPED_TRACE(file);
        ScratchFolder folder;
        const Pixels image = render_exr(
            folder, {"--scene", scenes + "/" + file, "--no-lens", "--width", "32", "--height", "32",
                     "--spp", "1", "--eye", "0,0,4", "--look-at", "0,0,0", "--aperture", "1"});
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
                EXPECT_EQ(shows_the_square(image.at(x, y)), inside) << "at " << x << "," << y;
            }
        }
    }
}

TEST(RenderScene, WithoutAViewTheCameraFramesTheWholeScene) {
    ScratchFolder folder;
    const int width = 48, height = 24;
    const Pixels image = render_exr(folder, {"--scene", scenes + "/quad.obj", "--no-lens",
                                             "--width", "48", "--height", "24", "--spp", "1"});
    int covered = 0;
    bool on_the_edge = false;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool square = shows_the_square(image.at(x, y));
            covered += square ? 1 : 0;
            on_the_edge |= square && (x == 0 || y == 0 || x == width - 1 || y == height - 1);
        }
    }
    EXPECT_TRUE(shows_the_square(image.at(width / 2, height / 2)));
    EXPECT_FALSE(on_the_edge) << "the square is cut off";
    EXPECT_GT(covered, width * height / 20) << "the square is lost in the distance";
}

TEST(RenderRegion, MergeRefusesPiecesThatDoNotMakeOneFrame) {
    ScratchFolder folder;
    const auto piece = [&](const std::string& name, const std::string& width,
                           const std::string& region, const char* amount = "0.75") {
        std::vector<std::string> arguments{
            "--width", width,      "--height", "8",     "--spp",
            "1",       "--amount", amount,     "--out", folder.file(name)};
        if (!region.empty()) {
            arguments.insert(arguments.end(), {"--region", region});
        }
        ASSERT_EQ(render(arguments).exit_code, 0);
    };
    piece("left.png", "8", "0,0,4,8");
    piece("right.png", "8", "4,0,8,8");
    piece("wide-right.png", "9", "4,0,9,8");
    piece("middle.png", "8", "2,0,6,8");
    piece("left.exr", "8", "0,0,4,8");
    piece("right-amount-0.5.png", "8", "4,0,8,8", "0.5");
    const std::vector<std::string> made = folder.entries();
    struct Case {
        std::vector<std::string> pieces;
        const char* out;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"left.png"},
         "out.png",
         "the pieces leave 32 of the 64 pixels of the 8x8 frame uncovered"},
        {{"left.png", "right.png", "middle.png"}, "out.png", "middle.png: overlaps"},
        {{"left.png", "wide-right.png"}, "out.png", "belongs to a 9x8 frame"},
        {{"left.exr", "right.png"}, "out.png", "mixes .png and .exr pieces"},
        {{"left.png", "right.png"}, "out.exr", "the pieces are .png images"},
        {{"left.png", "right.png", "not-an-image.png"}, "out.png", "not-an-image.png"},
        {{"left.png", "right-amount-0.5.png"},
         "out.png",
         "right-amount-0.5.png: was rendered with kelmora:amount 0.5, " + folder.file("left.png") +
             " with 0.75"},
    };
    std::ofstream(folder.file("not-an-image.png")) << "text\n";
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.message);
        std::vector<std::string> arguments{"--merge", "--out", folder.file(bad.out)};
        for (const std::string& name : bad.pieces) {
            arguments.push_back(folder.file(name));
        }
        const ProgramResult result = render(arguments);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find(bad.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(std::filesystem::exists(folder.file(bad.out)));
    }
}

// Panels are the frame's size under a label strip (frame width / 16, at
// least 16 pixels), two side by side or a near-square grid; each holds
// exactly the render it stands for.
TEST(RenderSheet, PanelsHoldTheirRendersUnderLabels) {
    const std::vector<std::string> frame{"--width", "40", "--height", "30", "--spp", "2"};
    const auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.begin(), frame.begin(), frame.end());
        return extra;
    };
    ScratchFolder folder;
    const Pixels pinhole = render_exr(folder, with({"--no-lens"}));
    const Pixels lens = render_exr(folder, with({"--amount", "0.5"}));
    const Pixels full = render_exr(folder, with({"--amount", "1"}));

    const Pixels compare = render_exr(folder, with({"--compare", "--amount", "0.5"}));
    EXPECT_EQ(compare.width, 80);
    EXPECT_EQ(compare.height, 46);
    EXPECT_TRUE(same_pixels(compare, 0, 16, pinhole, 0, 0, 40, 30));
    EXPECT_TRUE(same_pixels(compare, 40, 16, lens, 0, 0, 40, 30));

    // 0.25, 0.5, 0.75, 1 and 1.25: three columns, two rows.
    const Pixels sweep = render_exr(folder, with({"--sweep-amount", "0.25:1.25:5"}));
    EXPECT_EQ(sweep.width, 120);
    EXPECT_EQ(sweep.height, 92);
    EXPECT_TRUE(same_pixels(sweep, 40, 16, lens, 0, 0, 40, 30));
    EXPECT_TRUE(same_pixels(sweep, 0, 62, full, 0, 0, 40, 30));

    // A label is drawn: its strip is not one flat colour.
    const float* strip_corner = compare.at(0, 0);
    bool text = false;
    for (int x = 0; x < 40 && !text; ++x) {
        text = std::memcmp(compare.at(x, 10), strip_corner, 4 * sizeof(float)) != 0;
    }
    EXPECT_TRUE(text);
}

namespace {

// Sets (or, given nullptr, unsets) an environment variable for the programs a
// test runs, until it goes out of scope.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        const char* const previous = std::getenv(name);
        had_value_ = previous != nullptr;
        previous_ = had_value_ ? previous : "";
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    ~ScopedVariable() {
        if (had_value_) {
            setenv(name_, previous_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    bool had_value_ = false;
    std::string previous_;
};

std::string date_in(const std::string& path) {
    auto input = OIIO::ImageInput::open(path);
    if (!input) {
        throw std::runtime_error("cannot read " + path + ": " + OIIO::geterror());
    }
    return input->spec().get_string_attribute("DateTime");
}

std::vector<std::string> small_frame(const FileFormat& format, const std::string& out) {
    std::vector<std::string> arguments{"--width", "24", "--height", "16", "--spp", "2"};
    arguments.insert(arguments.end(), format.flags.begin(), format.flags.end());
    arguments.insert(arguments.end(), {"--out", out});
    return arguments;
}

} // namespace

// Farms and caches compare files by their bytes, so nothing in a file may
// change from one render to the next, such as the time it was written or the
// number of threads that rendered it.
TEST(RenderFile, TheSameSettingsGiveTheSameBytes) {
    const ScopedVariable no_date("SOURCE_DATE_EPOCH", nullptr);
    ScratchFolder folder;
    const auto file = [&](const char* set, const FileFormat& format) {
        return folder.file(std::string(set) + "-" + format.name + format.extension);
    };
    const auto render_each_format = [&](const char* set, const char* threads) {
        for (const FileFormat& format : file_formats) {
            std::vector<std::string> arguments = small_frame(format, file(set, format));
            arguments.insert(arguments.end(), {"--threads", threads});
            const ProgramResult result = render(arguments);
            ASSERT_EQ(result.exit_code, 0) << result.err;
        }
    };
    render_each_format("first", "1");
    // Past the next whole second, the resolution of a file's date.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    render_each_format("second", "3");
    for (const FileFormat& format : file_formats) {
        SCOPED_TRACE(format.name);
        EXPECT_TRUE(file_bytes(file("first", format)) == file_bytes(file("second", format)));
        EXPECT_EQ(date_in(file("first", format)), "");
    }
}

// As reproducible builds do it: SOURCE_DATE_EPOCH is the date of every file
// written, in UTC whatever the local time zone.
TEST(RenderFile, SourceDateEpochIsTheFilesDateInUtc) {
    const ScopedVariable epoch("SOURCE_DATE_EPOCH", "1700000000");
    const ScopedVariable zone("TZ", "JST-9");
    ScratchFolder folder;
    for (const FileFormat& format : file_formats) {
        SCOPED_TRACE(format.name);
        const std::string out = folder.file(std::string(format.name) + format.extension);
        const ProgramResult result = render(small_frame(format, out));
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(date_in(out), "2023:11:14 22:13:20");
    }
    const ScopedVariable merge_epoch("SOURCE_DATE_EPOCH", "0");
    const std::string merged = folder.file("merged.png");
    const std::string whole_frame = folder.file("png.png");
    ASSERT_EQ(render({"--merge", "--out", merged, whole_frame}).exit_code, 0);
    EXPECT_EQ(date_in(merged), "1970:01:01 00:00:00");
}

TEST(RenderFile, AMalformedSourceDateEpochIsRefused) {
    for (const char* value : {"soon", "-1", "1.5", " 17", "17 ", "0x10", "253402300800"}) {
        SCOPED_TRACE(value);
        const ScopedVariable epoch("SOURCE_DATE_EPOCH", value);
        ScratchFolder folder;
        const ProgramResult result = render(small_frame(file_formats[1], folder.file("a.exr")));
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_TRUE(folder.entries().empty());
    }
}

// Two squares lying on one another: each ray that meets both meets two
// triangles at the very same distance, and a tracer that broke such ties one
// way for single rays and another for packets would change pixels with the
// ray group. (In the render tests, not the threaded ones: the scene reader's
// address-space limit leaves ThreadSanitizer no room.)
TEST(RenderRayGroup, TiesBetweenEquallyNearTrianglesDoNotDependOnTheGroupSize) {
    ScratchFolder folder;
    const std::vector<std::string> frame{
        "--width", "45",        "--height",  "37",
        "--spp",   "3",         "--scene",   scenes + "/coplanar.obj",
        "--eye",   "0.3,0.2,2", "--look-at", "0,0,0"};
    const auto render_with = [&](const char* group) {
        std::vector<std::string> arguments = frame;
        arguments.insert(arguments.end(), {"--ray-group", group});
        return render_exr(folder, arguments);
    };
    const Pixels one_by_one = render_with("1");
    for (const char* group : {"16", "5"}) {
        SCOPED_TRACE(group);
        const Pixels grouped = render_with(group);
        ASSERT_EQ(grouped.values.size(), one_by_one.values.size());
        EXPECT_TRUE(grouped.values == one_by_one.values);
    }
}
