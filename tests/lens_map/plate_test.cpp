// The plate's geometry: its size and field from the two factors, the s, t
// of a frame point on it, and the factors auto works out from the lens.
#include "lens_map/forward_map.h"
#include "lens_map/plate_geometry.h"
#include "lens_map_fixture.h"

#include <gtest/gtest.h>

namespace {

// With the default camera, the factors 1.5 and 1.3 multiply to 1.95 per side. Only the first
// factor scales the aperture and sets the horizontal field.
TEST(PlateGeometry, SizeIsRoundedDensityTimesOverscanTimesTheFrame) {
    const krender::CameraSettings camera;
    const krender::PlateGeometry plate = krender::plate_geometry(1.5, 1.3, camera, 321, 181);
    EXPECT_EQ(plate.width, 626);  // round(1.95 * 321) = round(625.95)
    EXPECT_EQ(plate.height, 353); // round(352.95)
    EXPECT_FLOAT_EQ(plate.aperture, 1.5f * camera.aperture);
    EXPECT_FLOAT_EQ(plate.focal, camera.focal);
    EXPECT_DOUBLE_EQ(plate.field.x, 1.5);
    // Down, the field the rounded height leaves: 1.5 * (353 / 626) / (181 / 321).
    EXPECT_NEAR(plate.field.y, 1.5 * (353.0 / 626.0) / (181.0 / 321.0), 1e-12);
}

TEST(PlateGeometry, FramePointsMoveTowardsThePlatesCentre) {
    const krender::PlateField field{2.0, 4.0};
    // With field 2 across and 4 down, the corner's s of 1 lies 0.5 right of centre and moves in by
    // half, to 0.75. Its t of 0 lies 0.5 below centre and moves in by a quarter, to 0.375. The
    // centre stays fixed.
    const krender::StPoint centre = krender::plate_st_of_frame_st({0.5, 0.5}, field);
    const krender::StPoint corner = krender::plate_st_of_frame_st({1.0, 0.0}, field);
    EXPECT_DOUBLE_EQ(centre.s, 0.5);
    EXPECT_DOUBLE_EQ(centre.t, 0.5);
    EXPECT_DOUBLE_EQ(corner.s, 0.75);
    EXPECT_DOUBLE_EQ(corner.t, 0.375);
}

TEST(PlateGeometry, FieldOfViewAndFocalOnA36mmSensor) {
    krender::CameraSettings camera;
    camera.aperture = 36.0f;
    camera.focal = 50.0f;
    const krender::PlateGeometry plate = krender::plate_geometry(2.0, 1.0, camera, 100, 50);
    // Density 2 doubles the 36 mm aperture to 72 while the focal stays at 50. The 36 mm equivalent
    // focal therefore halves to 25.
    EXPECT_NEAR(krender::horizontal_fov_degrees(plate), 71.5078, 1e-3); // 2 atan(72 / 100)
    EXPECT_DOUBLE_EQ(krender::focal_on_36mm_sensor(plate), 25.0);
}

TEST(PlateGeometry, AutoOverscanHoldsEveryTracedPointUpToTheCap) {
    kelmora_params wide{0.75f, 1.15f, 0.95f, 1.0f, 1};
    const LensCase c{"wide", wide, krender::ImageFit::ellipse, 64, 36};
    // Passing std::nullopt as the first factor asks for the automatic overscan. The result must
    // sit no more than 0.002 above the forward map's reach.
    const krender::PlateGeometry plate =
        krender::resolve_plate(std::nullopt, 1.0, c.lens(), c.camera(), c.width, c.height);
    const krender::StMap map = krender::forward_map(c.lens(), c.camera(), c.width, c.height);
    EXPECT_GE(plate.overscan, krender::map_figures(map).reach.scale());
    EXPECT_LT(plate.overscan, krender::map_figures(map).reach.scale() + 0.002);
    EXPECT_EQ(plate.covered, 1.0);

    // Scales of 1.3 push the reach past largest_plate_factor. The overscan is then capped, and the
    // covered share stays above 0.9 but below 1.
    kelmora_params beyond{0.75f, 1.3f, 1.3f, 1.0f, 1};
    const LensCase far{"beyond", beyond, krender::ImageFit::ellipse, 64, 36};
    const krender::PlateGeometry capped =
        krender::resolve_plate(std::nullopt, 1.0, far.lens(), far.camera(), 64, 36);
    EXPECT_EQ(capped.overscan, krender::largest_plate_factor);
    EXPECT_GT(capped.covered, 0.9);
    EXPECT_LT(capped.covered, 1.0);
}

TEST(PlateGeometry, AutoDensityIsTheCentresMagnificationCappedByTheOverscan) {
    const LensCase c{"default", {0.75f, 1.0f, 1.0f, 1.0f, 1}, krender::ImageFit::ellipse, 64, 36};
    const double magnification =
        krender::centre_magnification(c.lens(), c.camera(), c.width, c.height);
    EXPECT_GT(magnification, 3.5); // the bend factor at the centre is about 1 - 0.75
    EXPECT_LT(magnification, 4.5);
    // With the first factor given as 1, the automatic density comes out as the centre's
    // magnification, limited to 4. With it given as 2, the density comes out as 2.
    const krender::PlateGeometry one =
        krender::resolve_plate(1.0, std::nullopt, c.lens(), c.camera(), c.width, c.height);
    EXPECT_NEAR(one.density, std::min(magnification, 4.0), 0.002);
    const krender::PlateGeometry two =
        krender::resolve_plate(2.0, std::nullopt, c.lens(), c.camera(), c.width, c.height);
    EXPECT_NEAR(two.density, 2.0, 0.002);
}

TEST(PlateGeometry, ForwardMapsEdgeIsPartlyCovered) {
    const LensCase c{"full", {1.0f, 1.0f, 1.0f, 1.0f, 1}, krender::ImageFit::ellipse, 80, 40};
    const krender::StMap map = krender::forward_map(c.lens(), c.camera(), c.width, c.height);
    const krender::MapFigures figures = krender::map_figures(map);
    EXPECT_GT(figures.partial, 0u);
    // The ellipse's area pi/4 of the frame, within a pixel's row of its rim.
    const double covered_area = [&] {
        double sum = 0.0;
        for (std::size_t i = 3; i < map.rgba.size(); i += 4) {
            sum += static_cast<double>(map.rgba[i]);
        }
        return sum;
    }();
    EXPECT_NEAR(covered_area / (80.0 * 40.0), 3.14159265358979 / 4.0, 0.002);
}

} // namespace
