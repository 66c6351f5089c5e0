/*
 * Works out the plate a lens frame is mapped onto: its pixel size, aperture and field from an
 * overscan and a density, and, when either one is auto, values taken from the plug-in's answers.
 * resolve_plate measures a forward map's reach for auto overscan, then the lens's magnification at
 * the frame's centre for auto density, whose cap depends on the overscan already chosen. It also
 * converts frame s,t to plate s,t, describes a plate in text and sizes the frame that a plate
 * image stands for.
 */
#include "lens_map/plate_geometry.h"

#include "camera/camera.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"
#include "lens_map/forward_map.h"
#include "settings/value_text.h"

#include <algorithm>
#include <cmath>

namespace krender {

namespace {

constexpr double pi = 3.14159265358979323846;

int plate_side(double density, double overscan, int side) {
    const double pixels = std::round(density * overscan * static_cast<double>(side));
    // Rounded and held between 1 and a billion so the int cast neither reaches zero nor overflows;
    // density 1.5, overscan 2 and side 1920 give 5760.
    return static_cast<int>(std::clamp(pixels, 1.0, 1e9));
}

// The share of a map's held pixels whose point lies on the plate.
double covered_share(const StMap& frame_map, const PlateField& field) {
    std::size_t held = 0, covered = 0;
    for (int y = 0; y < frame_map.height; ++y) {
        for (int x = 0; x < frame_map.width; ++x) {
            if (!frame_map.holds(x, y)) {
                continue;
            }
            ++held;
            const StPoint on_plate = plate_st_of_frame_st(pixel_point(frame_map.at(x, y)), field);
            // With F = 2, a frame point at s = -0.6 maps to -0.05 on the plate and so is not
            // counted.
            covered +=
                on_plate.s >= 0.0 && on_plate.s <= 1.0 && on_plate.t >= 0.0 && on_plate.t <= 1.0;
        }
    }
    // A map with no held pixels counts as fully covered.
    return held == 0 ? 1.0 : static_cast<double>(covered) / static_cast<double>(held);
}

// Frame pixels per plate pixel (of a plate of the frame's size) between two
// lens points a frame pixel apart, around the centre, along one side.
double magnification_along(LensProbe& probe, float centre_x, float centre_y, float step_x,
                           float step_y, int side_pixels, bool along_s) {
    StPoint before, after;
    if (!probe.plate_point(centre_x - step_x, centre_y - step_y, before) ||
        !probe.plate_point(centre_x + step_x, centre_y + step_y, after)) {
        // If either probe point is blacked out, the magnification is taken as 1, which leaves the
        // density at 1.
        return 1.0;
    }
    const double moved = along_s ? after.s - before.s : after.t - before.t;
    const double plate_pixels = std::fabs(moved) * side_pixels;
    const double frame_pixels = 2.0 * static_cast<double>(std::max(step_x, step_y));
    // The two probes span 2 x 0.5 = 1 frame pixel; if s moves 0.0005 on a side of 1920, that is
    // 0.96 plate pixels, for a magnification of about 1.04. A probe pair that does not move
    // divides to infinity, which is also taken as 1.
    const double magnification = frame_pixels / plate_pixels;
    return std::isfinite(magnification) ? magnification : 1.0;
}

// A worked-out factor as the command line would give it: a float, to a
// thousandth, rounded up (an overscan then still holds what it must).
double as_given(double factor) {
    // The 1e-6 keeps a value like 2.0000000001 at 2 instead of rounding it up to 2.001, while
    // 1.2341 becomes 1.235; the float cast matches what parsing the command line would give.
    return static_cast<double>(static_cast<float>(std::ceil(factor * 1000.0 - 1e-6) / 1000.0));
}

} // namespace

PlateFactor parse_plate_factor(const std::string& text, const std::string& flag) {
    const std::string problem = plate_factor_problem(text);
    if (!problem.empty()) {
        refuse_usage(flag, problem);
    }
    // Text that passed the check is either auto, returned as no value, or a number that
    // parse_float reads.
    if (text == "auto") {
        return std::nullopt;
    }
    float value = 0.0f;
    parse_float(text, value);
    return static_cast<double>(value);
}

StPoint plate_st_of_frame_st(StPoint frame_st, const PlateField& field) {
    // With F = 2, frame s = 0 lands at 0.25 and s = 1 at 0.75, so the frame sits in the middle
    // half of the plate.
    return {frame_st.s / field.x + 0.5 - 0.5 / field.x, frame_st.t / field.y + 0.5 - 0.5 / field.y};
}

PlateGeometry plate_geometry(double overscan, double density, const CameraSettings& camera,
                             int width, int height) {
    PlateGeometry plate;
    plate.overscan = overscan;
    plate.density = density;
    plate.width = plate_side(density, overscan, width);
    plate.height = plate_side(density, overscan, height);
    // A wider aperture at the same focal length widens the view by F.
    plate.aperture = static_cast<float>(overscan * static_cast<double>(camera.aperture));
    plate.focal = camera.focal;
    // The plate's half height is its half width times height / width, as
    // for any camera; in frames, that is F times the ratio of the aspects.
    const double plate_aspect = static_cast<double>(plate.height) / plate.width;
    const double frame_aspect = static_cast<double>(height) / width;
    // For a 1001x501 frame at F = 1.5 and D = 1, the plate is 1502x752; the field down then comes
    // out near 1.5005 instead of 1.5, which keeps the pixels square.
    plate.field = {overscan, overscan * plate_aspect / frame_aspect};
    return plate;
}

double horizontal_fov_degrees(const PlateGeometry& plate) {
    const double half_tan =
        static_cast<double>(plate.aperture) / (2.0 * static_cast<double>(plate.focal));
    // Half the aperture over the focal length is the tangent of half the angle: aperture 36 at
    // focal 18 gives 2 atan(1) = 90 degrees.
    return 2.0 * std::atan(half_tan) * 180.0 / pi;
}

double focal_on_36mm_sensor(const PlateGeometry& plate) {
    // Aperture 72 at focal 24 gives 36 x 24 / 72 = 12 mm.
    return sensor_width_35mm * static_cast<double>(plate.focal) /
           static_cast<double>(plate.aperture);
}

double centre_magnification(const LensCall& lens, const CameraSettings& camera, int width,
                            int height) {
    // With the default 1 x 1 field, the probe's s,t address a plate of the frame's own size.
    const Camera lens_camera(camera, width, height);
    LensProbe probe(lens, lens_camera);
    const float centre_x = 0.5f * static_cast<float>(width);
    const float centre_y = 0.5f * static_cast<float>(height);
    // Half a pixel each way, so the two probe points lie one frame pixel apart across the centre.
    const float step = 0.5f;
    const double across = magnification_along(probe, centre_x, centre_y, step, 0.0f, width, true);
    const double down = magnification_along(probe, centre_x, centre_y, 0.0f, step, height, false);
    // The stronger direction decides, so that neither axis of the plate is upsampled.
    return std::max(across, down);
}

PlateGeometry resolve_plate(PlateFactor overscan, PlateFactor density, const LensCall& lens,
                            const CameraSettings& camera, int width, int height, int threads) {
    double covered = 1.0;
    if (!overscan) {
        // Only auto overscan pays for a whole forward map; its reach, at least 1, becomes the
        // overscan.
        const StMap frame_map = forward_map(lens, camera, width, height, threads);
        const double reach = std::max(1.0, map_figures(frame_map).reach.scale());
        overscan = as_given(std::min(reach, largest_plate_factor));
        if (reach > largest_plate_factor) {
            // The share is measured only when the cap cut the overscan short; otherwise covered
            // stays 1.
            covered = covered_share(frame_map, {*overscan, *overscan});
        }
    }
    if (!density) {
        const double magnification = centre_magnification(lens, camera, width, height);
        // Magnification 3 at overscan 2 is capped at 4 / 2 = 2, keeping D F at most 4; the max
        // with 1 keeps the clamp's upper bound no lower than its lower one.
        density = as_given(
            std::clamp(magnification, 1.0, std::max(1.0, largest_plate_factor / *overscan)));
    }
    PlateGeometry plate = plate_geometry(*overscan, *density, camera, width, height);
    plate.covered = covered;
    return plate;
}

std::string plate_text(const PlateGeometry& plate) {
    std::string text = formatted("%dx%d plate (overscan %.4g, density %.4g), %.1f degrees "
                                 "across, %.3g mm on a 36 mm wide sensor",
                                 plate.width, plate.height, plate.overscan, plate.density,
                                 horizontal_fov_degrees(plate), focal_on_36mm_sensor(plate));
    if (plate.covered < 1.0) {
        text += formatted(", holding %.1f%% of the traced pixels' points", 100.0 * plate.covered);
    }
    return text;
}

int frame_side_of_plate(int image_side, const PlateGeometry& plate) {
    const double frames = plate.overscan * plate.density;
    // A 2880-wide image of a plate with overscan 1.5 and density 1 stands for a frame 1920 wide.
    return static_cast<int>(std::max(1.0, std::round(static_cast<double>(image_side) / frames)));
}

} // namespace krender
