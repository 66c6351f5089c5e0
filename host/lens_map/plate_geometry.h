// The plate a lens frame looks into, in two independent factors: its field
// (overscan F: the plate sees F times the frame's width and height, through
// an aperture F times as wide at the same focal length) and its density (D
// plate pixels per frame pixel at that field, so that a lens that magnifies
// the plate does not upsample it). The maps' s, t address the plate's field;
// the density changes only its size in pixels, round(D F W) x round(D F H).
#ifndef KELMORA_RENDER_LENS_MAP_PLATE_GEOMETRY_H
#define KELMORA_RENDER_LENS_MAP_PLATE_GEOMETRY_H

#include "lens_map/lens_probe.h"
#include "settings/camera_settings.h"

#include <optional>
#include <string>

namespace krender {

// The largest plate, in frames, that auto overscan and auto density lead
// to: F at most 4, and D F at most 4.
constexpr double largest_plate_factor = 4.0;

// The width of the sensor the plate's 35mm-style focal length is given for.
constexpr double sensor_width_35mm = 36.0;

// An overscan or density as asked: a number of at least 1, or none for auto.
using PlateFactor = std::optional<double>;

// Reads "auto" or a number from 1 to largest_plate_factor_asked; throws
// UsageError naming `flag` otherwise.
PlateFactor parse_plate_factor(const std::string& text, const std::string& flag);

struct PlateGeometry {
    double overscan = 1.0;     // F
    double density = 1.0;      // D
    int width = 0, height = 0; // round(D F W) x round(D F H)
    float aperture = 0.0f;     // F times the frame's, at the frame's focal
    float focal = 0.0f;
    // The plate's field in frames along each side: F across; down, F as the
    // rounding of the plate's height leaves it (the plate's pixels are
    // square), so that the maps address the plate actually rendered.
    PlateField field;
    double covered = 1.0; // the share of traced frame pixels the plate holds
};

// The plate of overscan F and density D for a width x height frame through
// `camera`. Expects F, D >= 1 and a valid camera.
PlateGeometry plate_geometry(double overscan, double density, const CameraSettings& camera,
                             int width, int height);

// The plate point of a frame point: s' = s / F + 0.5 - 0.5 / F, t alike.
StPoint plate_st_of_frame_st(StPoint frame_st, const PlateField& field);

// The plate's horizontal field of view in degrees, and the focal length
// that gives that field on a 36 mm wide sensor.
double horizontal_fov_degrees(const PlateGeometry& plate);
double focal_on_36mm_sensor(const PlateGeometry& plate);

// The lens's magnification of the plate at the frame's centre: frame pixels
// per plate pixel of a plate of the frame's size, the larger of the two
// directions. 1 where it cannot be measured (a blacked-out centre).
double centre_magnification(const LensCall& lens, const CameraSettings& camera, int width,
                            int height);

// The plate the asked factors make, auto ones worked out from the plug-in:
// auto overscan is the smallest F that holds every traced pixel's point,
// capped at the largest plate factor (`covered` then says what share it
// holds); auto density is the centre's magnification, capped so that
// D F <= the largest plate factor.
PlateGeometry resolve_plate(PlateFactor overscan, PlateFactor density, const LensCall& lens,
                            const CameraSettings& camera, int width, int height, int threads = 0);

// "1920x1080 plate (overscan 1, density 1), 112.6 degrees across, 12 mm on a
// 36 mm sensor", and the share it covers when below 1.
std::string plate_text(const PlateGeometry& plate);

// The side of the frame a plate's image side stands for: the image made
// smaller by its overscan times its density (at least one pixel).
int frame_side_of_plate(int image_side, const PlateGeometry& plate);

} // namespace krender

#endif
