// The forward map against the plug-in as kelmora-render uses it: the same
// pixels traced, the same bits on any number of threads, and where the
// bent rays land.
#include "lens_map_fixture.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "driver/frame_sources.h"
#include "image/write_image.h"
#include "job/frame_job.h"

#include <cmath>
#include <cstring>
#include <ostream>

using krender::ImageFit;

namespace {

struct SweepCase {
    LensCase lens;
    bool beyond_frame;   // some traced pixel looks outside the frame
    bool behind = false; // some traced ray looks away from the image plane
};

// The case's name in test listings, instead of its bytes.
void PrintTo(const SweepCase& c, std::ostream* os) {
    *os << c.lens.name;
}

const SweepCase sweep[] = {
    {{"amount_0_no_clip", {0.0f, 1.0f, 1.0f, 1.0f, 0}, ImageFit::ellipse, 48, 36}, false},
    {{"amount_0_clipped", {0.0f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::ellipse, 48, 36}, false},
    {{"amount_half", {0.5f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::ellipse, 48, 36}, false},
    {{"amount_1", {1.0f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::ellipse, 64, 40}, false},
    {{"amount_1_5_folds", {1.5f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::ellipse, 40, 64}, false},
    {{"scales_beyond", {0.75f, 1.4f, 1.2f, 1.0f, 0}, ImageFit::ellipse, 64, 48}, true},
    {{"scale_z_behind", {0.75f, 1.0f, 1.0f, -1.0f, 1}, ImageFit::ellipse, 32, 24}, false, true},
    {{"circle_wide", {0.75f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::circle, 96, 48}, false},
    {{"circle_tall", {1.0f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::circle, 36, 60}, false},
    {{"no_clip_scaled_depth", {0.75f, 0.9f, 1.0f, 2.0f, 0}, ImageFit::ellipse, 50, 30}, true},
};

class ForwardMapSweep : public testing::TestWithParam<SweepCase> {};

// Every pixel whose centre kelmora-render traces at 1 sample per pixel
// (which shoots through the centre) is held, at least in part, and every
// pixel it blacks out is at most partly covered (its A the share of its rays
// the lens traces), but for rays that turn away from the image plane: those
// meet no plate, so the map holds nothing there although the render shows
// them.
TEST_P(ForwardMapSweep, HoldsTheRaysKelmoraRenderTraces) {
    const LensCase& c = GetParam().lens;
    const bool behind = GetParam().behind;
    const krender::StMap map = krender::forward_map(c.lens(), c.camera(), c.width, c.height, 2);
    ScratchFolder folder;
    std::vector<std::string> flags = c.render_flags();
    flags.insert(flags.end(), {"--spp", "1", "--width", std::to_string(c.width), "--height",
                               std::to_string(c.height)});
    const Pixels render = render_exr(folder, flags);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const float held = map.at(x, y)[3];
            const float traced = render.at(x, y)[3];
            if (behind) {
                ASSERT_TRUE(held == 0.0f || traced == 1.0f) << "pixel " << x << "," << y;
            } else if (traced == 1.0f) {
                ASSERT_GT(held, 0.0f) << "pixel " << x << "," << y;
            } else {
                ASSERT_LT(held, 1.0f) << "pixel " << x << "," << y;
            }
        }
    }
}

TEST_P(ForwardMapSweep, SameBitsOnAnyNumberOfThreads) {
    const LensCase& c = GetParam().lens;
    const krender::StMap one = krender::forward_map(c.lens(), c.camera(), c.width, c.height, 1);
    const krender::StMap three = krender::forward_map(c.lens(), c.camera(), c.width, c.height, 3);
    ASSERT_EQ(one.rgba.size(), three.rgba.size());
    EXPECT_EQ(0, std::memcmp(one.rgba.data(), three.rgba.data(), one.rgba.size() * sizeof(float)));
}

// A plate of the reported scale holds every traced point; the reach goes
// beyond the frame exactly where the bent rays do.
TEST_P(ForwardMapSweep, ReportsThePlateThatHoldsEveryPoint) {
    const SweepCase& sweep_case = GetParam();
    const LensCase& c = sweep_case.lens;
    const krender::StMap map = krender::forward_map(c.lens(), c.camera(), c.width, c.height);
    const krender::MapFigures figures = krender::map_figures(map);
    EXPECT_EQ(figures.held + figures.blank, static_cast<std::size_t>(c.width * c.height));
    EXPECT_EQ(sweep_case.beyond_frame, figures.reach.scale() > 1.0) << figures.reach.scale();
    const krender::PlateSize plate = krender::covering_plate(figures.reach, c.width, c.height);
    EXPECT_EQ(0, (plate.width - c.width) % 2);
    EXPECT_EQ(0, (plate.height - c.height) % 2);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const float* pixel = map.at(x, y);
            EXPECT_EQ(0.0f, pixel[2]);
            if (pixel[3] != 1.0f) {
                continue;
            }
            // On the covering plate, the point lies within its frame.
            const double s = 0.5 + (static_cast<double>(pixel[0]) - 0.5) * c.width / plate.width;
            const double t = 0.5 + (static_cast<double>(pixel[1]) - 0.5) * c.height / plate.height;
            ASSERT_TRUE(s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lenses, ForwardMapSweep, testing::ValuesIn(sweep),
                         [](const testing::TestParamInfo<SweepCase>& param) {
                             return std::string(param.param.lens.name);
                         });

// Without bending and clipping the map is the identity, in Nuke's
// convention: s from the left, t from the bottom, at pixel centres; with
// clipping at amount 0 the plug-in blacks every ray out (its bend factor
// rounds to 1) and no pixel is held.
TEST(ForwardMap, WithoutBendingIsTheIdentityInNukesConvention) {
    const LensCase straight{"straight", {0.0f, 1.0f, 1.0f, 1.0f, 0}, ImageFit::ellipse, 40, 30};
    const krender::StMap map = krender::forward_map(straight.lens(), straight.camera(), 40, 30);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            const float* pixel = map.at(x, y);
            ASSERT_EQ(1.0f, pixel[3]);
            EXPECT_NEAR((x + 0.5) / 40.0, pixel[0], 2e-6) << x << "," << y;
            EXPECT_NEAR(1.0 - (y + 0.5) / 30.0, pixel[1], 2e-6) << x << "," << y;
        }
    }
    const LensCase clipped{"clipped", {0.0f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::ellipse, 40, 30};
    const krender::StMap blank = krender::forward_map(clipped.lens(), clipped.camera(), 40, 30);
    EXPECT_EQ(0u, krender::map_figures(blank).held);
    // Blank pixels hold their own position, so filters meet no jump.
    EXPECT_NEAR(0.5 / 40.0, blank.at(0, 0)[0], 1e-7);
    EXPECT_NEAR(1.0 - 0.5 / 30.0, blank.at(0, 0)[1], 1e-7);
}

// The lens magnifies the centre: the rays of the middle pixels land nearer
// the centre of the plate than the pixels themselves lie; the fit changes
// only where the lens's edge is, not the plate's frame.
TEST(ForwardMap, MagnifiesTheCentreInsideTheFrame) {
    const LensCase c{"default", {0.75f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::circle, 80, 40};
    const krender::StMap map = krender::forward_map(c.lens(), c.camera(), 80, 40);
    const float* right_of_centre = map.at(45, 19);
    EXPECT_GT(right_of_centre[0], 0.5f);
    EXPECT_LT(right_of_centre[0], (45 + 0.5f) / 80.0f);
    EXPECT_GT(right_of_centre[1], 0.5f); // row 19 lies above the middle
    // Fitted to the circle, the frame's left and right ends are outside the lens.
    EXPECT_FALSE(map.holds(2, 20));
    EXPECT_FALSE(map.holds(77, 20));
}

// The default lens at width x height, as the command line asks for its map.
krender::Settings map_settings(int width, int height) {
    krender::Settings settings;
    settings.width = width;
    settings.height = height;
    return settings;
}

TEST(ForwardMap, RefusesWhatCannotMakeAMap) {
    ScratchFolder folder;
    const krender::FrameInputs inputs;
    krender::Settings settings = map_settings(16, 16);
    const auto forward = krender::MapDirection::forward;
    EXPECT_THROW(krender::map_job(settings, forward, folder.file("map.png"), inputs),
                 std::runtime_error);
    settings.camera.look_at = settings.camera.eye;
    EXPECT_THROW(krender::map_job(settings, forward, folder.file("map.exr"), inputs),
                 krender::UsageError);
    EXPECT_TRUE(folder.entries().empty());
}

// The file: 32-bit float RGBA of the frame's size, recording the settings
// and which way it maps.
TEST(ForwardMap, WritesAFloatExrThatRecordsItsSettings) {
    ScratchFolder folder;
    const std::string path = folder.file("map.exr");
    const krender::Settings settings = map_settings(24, 18);
    const krender::FrameJob job =
        krender::map_job(settings, krender::MapDirection::forward, path, {});
    krender::MapSource source(kelmora_shader());
    krender::Progress quiet(0, stderr, true);
    const krender::MadeFrame made = source.make(job, quiet);
    krender::write_float_image(std::get<krender::FloatPixels>(made.image),
                               krender::prepare_output(job.target), job.header);
    const Pixels file = read_pixels(path);
    EXPECT_EQ(24, file.width);
    EXPECT_EQ(OIIO::TypeDesc::FLOAT, file.stored);
    EXPECT_EQ(4, file.channels);
    const krender::LensCall lens{kelmora_shader(), settings.lens};
    const krender::StMap map = krender::forward_map(lens, settings.camera, 24, 18);
    EXPECT_EQ(map.rgba, file.values);
    const auto attributes = kelmora_attributes(path);
    EXPECT_EQ("0.75", attributes.at("kelmora:amount"));
    EXPECT_EQ("forward", attributes.at("kelmora:stmap"));
    EXPECT_EQ(std::get<krender::MapFigures>(made.facts).held, krender::map_figures(map).held);
}

} // namespace
