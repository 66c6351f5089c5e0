// The pinhole camera's record and transforms, and the framing of a scene
// file's view.
#include "camera/camera.h"
#include "camera/framing.h"
#include "settings/camera_settings.h"
#include "tilted_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

using namespace krender;

namespace {

// Where the shader finds a world direction on the image plane, from the
// camera record alone, in its units.
void image_position(const Camera& camera, Vec3 world, float& sx, float& sy) {
    const Vec3 local = camera.world_to_camera(world);
    const mi_camera& record = camera.record();
    // -local.z is the distance in front of the eye, since the camera looks down -z. focal/depth
    // projects the point onto the image plane, and dividing by half the aperture puts the
    // aperture's edge at 1. With focal 1.5 and aperture 2.4 (tilted_camera), a direction with
    // depth 1 and local.x 0.8 gives scale 1.25 and sx 1.0.
    const float scale = (record.focal / -local.z) / (record.aperture / 2.0f);
    sx = scale * local.x;
    // y is multiplied by the record's aspect, so the top edge reads 1 just as the right edge does,
    // whatever the frame's proportions.
    sy = scale * local.y * record.aspect;
}

} // namespace

// The centre of a 300x200 frame reads 0,0 and its edges read ±1. Raster y grows downwards while sy
// grows upwards, so raster y 0 is sy +1, and (75,150), a quarter across and three quarters down,
// is -0.5,-0.5.
TEST(RenderCamera, FrameEdgesLieAtUnitImagePositions) {
    const int width = 300, height = 200;
    const Camera camera(tilted_camera(), width, height);
    struct Case {
        float raster_x, raster_y, sx, sy;
    };
    const Case cases[] = {
        {150.0f, 100.0f, 0.0f, 0.0f},  {0.0f, 100.0f, -1.0f, 0.0f},   {300.0f, 100.0f, 1.0f, 0.0f},
        {150.0f, 0.0f, 0.0f, 1.0f},    {150.0f, 200.0f, 0.0f, -1.0f}, {300.0f, 0.0f, 1.0f, 1.0f},
        {75.0f, 150.0f, -0.5f, -0.5f},
    };
    for (const Case& c : cases) {
        float sx = 0.0f, sy = 0.0f;
        // Each raster position goes out as a ray and comes back through image_position, so this
        // checks eye_direction against the record the shader reads.
        image_position(camera, camera.eye_direction(c.raster_x, c.raster_y), sx, sy);
        EXPECT_NEAR(sx, c.sx, 1e-5f) << c.raster_x << "," << c.raster_y;
        EXPECT_NEAR(sy, c.sy, 1e-5f) << c.raster_x << "," << c.raster_y;
    }
}

// Fitted to the circle, one unit is the shorter half-side in both
// directions; the rays themselves do not change.
TEST(RenderCamera, CircleFitMeasuresInTheShorterHalfSide) {
    struct Case {
        int width, height;
        float raster_x, raster_y, sx, sy;
    };
    // In 300x200 the shorter half-side is 100 pixels, so the left edge, 150 from the centre, reads
    // -1.5, and x 250 reads 1. In 200x300 the top edge, 150 above the centre, reads 1.5.
    const Case cases[] = {
        {300, 200, 0.0f, 100.0f, -1.5f, 0.0f},  {300, 200, 150.0f, 0.0f, 0.0f, 1.0f},
        {300, 200, 250.0f, 100.0f, 1.0f, 0.0f}, {200, 300, 200.0f, 150.0f, 1.0f, 0.0f},
        {200, 300, 100.0f, 0.0f, 0.0f, 1.5f},   {100, 100, 100.0f, 0.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        CameraSettings settings = tilted_camera();
        const Camera ellipse(settings, c.width, c.height);
        settings.fit = ImageFit::circle;
        // Both cameras come from the same settings except fit, so any difference in rays or units
        // comes from the fit alone.
        const Camera circle(settings, c.width, c.height);
        const Vec3 direction = circle.eye_direction(c.raster_x, c.raster_y);
        const Vec3 same = ellipse.eye_direction(c.raster_x, c.raster_y);
        // Exact equality, not a tolerance: the circle fit may change only the units, never a ray.
        EXPECT_TRUE(direction.x == same.x && direction.y == same.y && direction.z == same.z);
        float sx = 0.0f, sy = 0.0f;
        image_position(circle, direction, sx, sy);
        EXPECT_NEAR(sx, c.sx, 1e-5f);
        EXPECT_NEAR(sy, c.sy, 1e-5f);
    }
    // A square frame's circle is its ellipse, to the bit.
    CameraSettings square = tilted_camera();
    const mi_camera ellipse_record = Camera(square, 64, 64).record();
    square.fit = ImageFit::circle;
    const mi_camera circle_record = Camera(square, 64, 64).record();
    // The records are compared byte for byte, so every field must match exactly.
    EXPECT_EQ(std::memcmp(&ellipse_record, &circle_record, sizeof ellipse_record), 0);
}

TEST(RenderCamera, LooksDownMinusZAndHandsOutUnitDirections) {
    const CameraSettings settings = tilted_camera();
    const Camera camera(settings, 64, 48);
    // The direction from the eye to the target must map to straight ahead, (0,0,-1), in camera
    // space.
    const Vec3 forward = normalize(settings.look_at - settings.eye);
    const Vec3 local = camera.world_to_camera(forward);
    EXPECT_NEAR(local.x, 0.0f, 1e-6f);
    EXPECT_NEAR(local.y, 0.0f, 1e-6f);
    EXPECT_NEAR(local.z, -1.0f, 1e-6f);
    EXPECT_NEAR(length(camera.eye_direction(3.0f, 40.0f)), 1.0f, 1e-6f);
    // Raster (0,0) is the top-left corner, so its ray must point to positive camera y.
    EXPECT_GT(camera.world_to_camera(camera.eye_direction(0.0f, 0.0f)).y, 0.0f) << "top is +y";
}

// Every corner of the bounds lands inside the frame, in front of the eye,
// whichever of the eye and the target were left to the framing.
TEST(RenderFraming, FramedBoundsLieInsideTheFrame) {
    // The box reaches 21 units in z, deeper than it is wide, so the eye has to back off for every
    // corner to fit.
    const Bounds bounds{{-3.0f, 0.0f, -20.0f}, {5.0f, 2.0f, 1.0f}};
    const Vec3 given_target{1.0f, 0.5f, -2.0f};
    struct Case {
        int width, height;
        bool look_at_given;
    };
    // Wide, square and tall frames with both eye and target left to the framing, then one frame
    // whose target is given.
    const Case cases[] = {
        {400, 100, false}, {100, 100, false}, {100, 300, false}, {300, 200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.look_at_given);
        CameraSettings settings = tilted_camera();
        // look_at is set in every case, but the framing may keep it only where the last argument
        // says it was given.
        settings.look_at = given_target;
        const float aspect = static_cast<float>(c.width) / static_cast<float>(c.height);
        // As the calls here show, the fourth argument marks the eye as given and the fifth the
        // target.
        const CameraSettings framed =
            frame_bounds(settings, bounds, aspect, false, c.look_at_given);
        // ASSERT, so a camera that fails the check stops the case before a Camera is built from
        // it.
        ASSERT_NO_THROW(check_camera(framed));
        if (c.look_at_given) {
            EXPECT_EQ(framed.look_at.x, given_target.x);
        }
        const Camera camera(framed, c.width, c.height);
        for (const float x : {bounds.low.x, bounds.high.x}) {
            for (const float y : {bounds.low.y, bounds.high.y}) {
                for (const float z : {bounds.low.z, bounds.high.z}) {
                    const Vec3 towards = Vec3{x, y, z} - framed.eye;
                    // A corner behind the eye would give a negative depth and flip
                    // image_position's signs, so the range checks below would mean nothing.
                    ASSERT_LT(camera.world_to_camera(towards).z, 0.0f);
                    float sx = 0.0f, sy = 0.0f;
                    image_position(camera, towards, sx, sy);
                    EXPECT_LE(std::fabs(sx), 1.0f) << x << "," << y << "," << z;
                    EXPECT_LE(std::fabs(sy), 1.0f) << x << "," << y << "," << z;
                }
            }
        }
    }
}

TEST(RenderFraming, AGivenEyeStaysAndLooksAtTheMiddle) {
    const Bounds bounds{{-1.0f, -1.0f, -1.0f}, {3.0f, 1.0f, 1.0f}};
    CameraSettings settings = tilted_camera();
    // Eye given, target left to the framing: the target must become the middle of the bounds,
    // ((-1+3)/2, 0, 0) = (1,0,0), exactly.
    const CameraSettings framed = frame_bounds(settings, bounds, 1.5f, true, false);
    EXPECT_EQ(framed.eye.x, settings.eye.x);
    EXPECT_EQ(framed.eye.y, settings.eye.y);
    EXPECT_EQ(framed.eye.z, settings.eye.z);
    EXPECT_EQ(framed.look_at.x, 1.0f);
    EXPECT_EQ(framed.look_at.y, 0.0f);
    EXPECT_EQ(framed.look_at.z, 0.0f);
}

TEST(RenderFraming, PlacingRefusesAFramedViewThatMakesNoCamera) {
    Scene scene;
    scene.meshes.push_back(
        Mesh{{{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}}, {}, {0, 1, 0}, {}, {}, 0});
    GivenView view;
    view.frame_scene = true;
    view.camera.up = {0.7f, 0.7f, 1.0f}; // along the framing's view direction
    try {
        // With frame_scene set, place_camera has to refuse the framed view instead of returning
        // it.
        place_camera(view, scene, 64, 48);
        ADD_FAILURE() << "placed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "cannot frame the scene: --up must not be zero or parallel to "
                                   "the view direction");
    }
    // Without framing, the same up vector passes through unchanged and unchecked.
    view.frame_scene = false;
    EXPECT_EQ(place_camera(view, scene, 64, 48).up.z, 1.0f) << "a given view is kept as it is";
}
