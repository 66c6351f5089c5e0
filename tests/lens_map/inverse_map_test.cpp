// The inverse map: the forward map (asked of the plug-in at the very point
// the inverse names) takes each held plate pixel back to itself.
#include "lens_map/inverse_map.h"
#include "lens_map_fixture.h"

#include <gtest/gtest.h>

using krender::ImageFit;

namespace {

// Polished, within a hundredth of a plate pixel at worst, a thousandth on
// average (measured: 0.00016 and 0.000014 at worst over these cases).
constexpr double worst_round_trip = 0.01;
constexpr double mean_round_trip = 0.001;

const LensCase inverse_cases[] = {
    {"amount_half", {0.5f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::ellipse, 96, 72},
    {"default_lens", {0.75f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::ellipse, 160, 120},
    {"amount_1", {1.0f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::ellipse, 120, 80},
    {"amount_1_5_folds", {1.5f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::ellipse, 80, 80},
    {"circle_wide", {0.75f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::circle, 128, 64},
    {"scaled_no_clip", {0.75f, 1.2f, 0.9f, 1.0f, 0}, ImageFit::ellipse, 100, 60},
};

class InverseMapRoundTrip : public testing::TestWithParam<LensCase> {};

TEST_P(InverseMapRoundTrip, ForwardOfInverseIsThePixel) {
    const LensCase& c = GetParam();
    const krender::StMap forward = krender::forward_map(c.lens(), c.camera(), c.width, c.height);
    krender::StMap inverse = krender::inverse_map(forward, c.width, c.height);
    krender::polish_inverse(inverse, c.lens(), c.camera(), c.width, c.height);
    const krender::RoundTrip trip =
        krender::measure_round_trip(inverse, c.lens(), c.camera(), c.width, c.height);
    const krender::MapFigures figures = krender::map_figures(inverse);
    EXPECT_EQ(figures.held, trip.measured + trip.lost);
    // Most of the plate the lens sees is held: the inverse is not empty.
    EXPECT_GT(trip.measured, krender::map_figures(forward).held / 2);
    EXPECT_LE(trip.lost, trip.measured / 1000);
    EXPECT_LT(trip.max_error, worst_round_trip);
    EXPECT_LT(trip.mean_error, mean_round_trip);
    RecordProperty("max_error_px", std::to_string(trip.max_error));
    RecordProperty("mean_error_px", std::to_string(trip.mean_error));
}

INSTANTIATE_TEST_SUITE_P(Lenses, InverseMapRoundTrip, testing::ValuesIn(inverse_cases),
                         [](const testing::TestParamInfo<LensCase>& param) {
                             return std::string(param.param.name);
                         });

// Plate pixels no lens pixel sees stay blank with their own position, and a
// plate pixel the lens shows is held.
TEST(InverseMap, HoldsWhatTheLensSeesOnly) {
    const LensCase c{"default", {0.75f, 1.0f, 1.0f, 1.0f, 1}, ImageFit::ellipse, 64, 48};
    const krender::StMap forward = krender::forward_map(c.lens(), c.camera(), 64, 48);
    const krender::StMap inverse = krender::inverse_map(forward, 64, 48);
    EXPECT_TRUE(inverse.holds(32, 24));
    EXPECT_FALSE(inverse.holds(0, 0));
    EXPECT_NEAR(0.5 / 64.0, inverse.at(0, 0)[0], 1e-7);
    // The lens magnifies the centre: a plate pixel beside it lies farther
    // out in the lens image.
    EXPECT_GT(inverse.at(32, 24)[0], (32.5f + 1.0f) / 64.0f);
}

} // namespace
