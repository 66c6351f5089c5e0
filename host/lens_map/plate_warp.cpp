/*
 * Warps an image through a lens map. It reads and checks the plate's header, chooses optics for
 * it, sizes the lens image and checks the memory needed. warp_read_input applies either a forward
 * map, which makes a lens image of the map's size from a plate, or, to unwarp, a polished inverse
 * map, which resamples a lens image onto the plate. WarpMaps keeps the last map of each kind for
 * as long as its key matches. The result is resampled by area and then converted between linear
 * and sRGB to suit the output format. read_rgba_plate is a separate path that reads a plate as
 * four-channel RGBA together with its camera.
 */
#include "lens_map/plate_warp.h"

#include "common/errors.h"
#include "image/image.h"
#include "image/image_reader.h"
#include "image/srgb.h"
#include "lens_map/area_sampler.h"
#include "lens_map/inverse_map.h"

#include "common/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <system_error>
#include <vector>

namespace krender {

CameraSettings optics_for_35mm(CameraSettings camera, double focal_35mm, int width, int height) {
    const double diagonal_pixels = std::hypot(static_cast<double>(width), height);
    camera.focal = static_cast<float>(focal_35mm);
    // The frame's width is given the share of diagonal_35mm that the image's width has of its
    // diagonal: a 1920x1080 image has a diagonal of about 2202.9 pixels, so its aperture is
    // diagonal_35mm x 0.8716.
    camera.aperture = static_cast<float>(diagonal_35mm * width / diagonal_pixels);
    return camera;
}

ImageFileInfo read_plate_header(const std::string& path) {
    const ImageFileInfo header = read_image_header(path);
    if (header.deep) {
        fail(path, "a deep image has no one colour per pixel; flatten it first "
                   "(oiiotool --flatten)");
    }
    // depth is the image's third dimension, so a volume is refused along with an empty image.
    if (header.width < 1 || header.height < 1 || header.depth != 1 || header.channels.empty()) {
        fail(path, "the image has no pixels");
    }
    return header;
}

int plate_width(const ImageFileInfo& header) {
    // The full (display) size takes precedence over the data window when the header gives one.
    return header.full_width > 0 ? header.full_width : header.width;
}

int plate_height(const ImageFileInfo& header) {
    return header.full_height > 0 ? header.full_height : header.height;
}

namespace {

std::size_t pixel_count(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// The bytes the warp holds at once: the plate `plates` times (as read, then
// with its alpha), the lens image twice (warped, then converted) and the map.
double warp_bytes(const ImageFileInfo& header, int width, int height, int plates) {
    // One channel more than the file holds, for the alpha the plate gains.
    const auto channels = static_cast<double>(header.channels.size() + 1);
    const double plate =
        plates * channels * static_cast<double>(pixel_count(header.width, header.height));
    // For a 3-channel 1000x1000 plate warped to the same size with plates = 2: 8 million floats
    // for the plate and 12 million for the lens image and map, about 80 MB.
    const double lens = (2.0 * channels + 4.0) * static_cast<double>(pixel_count(width, height));
    return (plate + lens) * sizeof(float);
}

void check_memory(const std::string& path, const ImageFileInfo& header, int width, int height,
                  std::size_t limit) {
    // room_to_read_ahead asks the same question with three plates.
    const double needed = warp_bytes(header, width, height, 2);
    if (needed > static_cast<double>(limit)) {
        const auto mib = [](double bytes) {
            return std::to_string(std::llround(bytes / 1048576.0));
        };
        fail(path, "warping it takes about " + mib(needed) + " MiB, more than the " +
                       mib(static_cast<double>(limit)) + " MiB allowed");
    }
}

float attribute_float(const ImageFileInfo& header, const char* name) {
    const std::string value = header.attribute(name);
    // A missing attribute reads as 0, which recorded_optics then refuses; text that stof cannot
    // read throws, and recorded_optics catches it.
    return std::stof(value.empty() ? "0" : value);
}

bool recorded_optics(const ImageFileInfo& header, float& focal, float& aperture) {
    try {
        focal = attribute_float(header, "kelmora:focal");
        aperture = attribute_float(header, "kelmora:aperture");
    } catch (const std::exception&) {
        return false;
    }
    return focal > 0.0f && aperture > 0.0f && std::isfinite(focal) && std::isfinite(aperture);
}

} // namespace

// The first source that applies wins: a given 35mm focal, a given aperture and focal, the Exif
// 35mm focal, the optics the image records, and then the defaults. source names the one chosen.
CameraSettings plate_optics(const OpticsAsked& asked, const ImageFileInfo& header,
                            std::string& source) {
    const int width = plate_width(header);
    const int height = plate_height(header);
    if (asked.focal_35mm > 0.0f) {
        const auto focal_35mm = static_cast<double>(asked.focal_35mm);
        source = "35mm-equivalent focal " + formatted("%g", focal_35mm) + " mm as given";
        return optics_for_35mm(asked.camera, focal_35mm, width, height);
    }
    if (asked.optics_given) {
        source = "aperture and focal as given";
        return asked.camera;
    }
    const float exif_focal = header.exif_focal_35mm;
    if (exif_focal > 0.0f && std::isfinite(exif_focal)) {
        const auto focal_35mm = static_cast<double>(exif_focal);
        source = "Exif 35mm-equivalent focal " + formatted("%g", focal_35mm) + " mm";
        return optics_for_35mm(asked.camera, focal_35mm, width, height);
    }
    // A copy, because recorded_optics writes into it even when it then returns false; the fallback
    // below returns the untouched asked.camera.
    CameraSettings camera = asked.camera;
    if (recorded_optics(header, camera.focal, camera.aperture)) {
        source = "aperture and focal the image records";
        return camera;
    }
    source = "default aperture and focal";
    return asked.camera;
}

namespace {

// Within a pixel of the image's aspect ratio.
bool keeps_aspect(int width, int height, int image_width, int image_height) {
    const double matching_height =
        static_cast<double>(width) * image_height / static_cast<double>(image_width);
    // For a 1920x1080 image at width 960, the matching height is 540, so 541 passes and 542 is
    // refused.
    return std::fabs(matching_height - height) <= 1.0;
}

// The other side of a lens image that keeps the image's aspect ratio.
int matching_side(int side, int image_side, int image_other_side) {
    const double matching = std::round(static_cast<double>(side) * image_other_side / image_side);
    return static_cast<int>(std::clamp(matching, 1.0, static_cast<double>(largest_image_side)));
}

// The plate warped through the map.
FloatPixels warped(const FloatPixels& plate, const StMap& map, int threads) {
    const int channels = static_cast<int>(plate.channels.size());
    // Borrows the plate's values for the length of the warp, without copying them.
    const PlateImage plate_pixels{plate.width, plate.height, channels, plate.values.data()};
    FloatPixels lens;
    lens.width = map.width;
    lens.height = map.height;
    lens.channels = plate.channels;
    lens.alpha_channel = plate.alpha_channel;
    // The output keeps the plate's channel layout at the map's size.
    lens.values = warp_by_area(plate_pixels, map, threads);
    return lens;
}

// Whether an image's values are linear light: as its colour space says,
// else as floating-point files hold them (a float .tif kelmora-render writes
// is linear); integer files hold sRGB.
bool linear_values(const ImageFileInfo& header) {
    const std::string colour_space = ascii_lower(header.attribute("oiio:ColorSpace"));
    // "linear" is checked before "srgb", so a name containing both counts as linear.
    if (colour_space.find("linear") != std::string::npos) {
        return true;
    }
    if (colour_space.find("srgb") != std::string::npos) {
        return false;
    }
    // When neither word appears, float files count as linear and integer ones as sRGB.
    return header.floating;
}

// Whether the output holds linear light: an .exr, or a .tif of a
// floating-point plate, which keeps the plate's pixel type.
bool linear_output(ImageFormat format, const ImageFileInfo& plate) {
    return format == ImageFormat::exr || (format == ImageFormat::tiff && plate.floating);
}

// The warp is made in the plate's own values; an output of the other kind
// gets them encoded or decoded, so that an .exr footage frame warped to a
// .png looks as it did.
void match_output_values(FloatPixels& lens, const ImageFileInfo& plate, ImageFormat format) {
    const bool from_linear = linear_values(plate);
    lens.linear = linear_output(format, plate);
    const std::size_t count = pixel_count(lens.width, lens.height);
    const int channels = static_cast<int>(lens.channels.size());
    // Values are converted only when the plate and the output differ in kind.
    if (from_linear && !lens.linear) {
        srgb_encode_pixels(lens.values.data(), count, channels, lens.alpha_channel);
    } else if (!from_linear && lens.linear) {
        srgb_decode_pixels(lens.values.data(), count, channels, lens.alpha_channel);
    }
}

// The plate's colour channels (the first three, or the first as grey) and
// its alpha, in that order.
std::vector<int> rgba_order(const FloatPixels& plate) {
    std::vector<int> colours;
    for (int channel = 0; channel < static_cast<int>(plate.channels.size()); ++channel) {
        if (channel != plate.alpha_channel) {
            colours.push_back(channel);
        }
    }
    // With fewer than three colour channels, the first is repeated as grey.
    if (colours.size() < 3) {
        colours.assign(3, colours.front());
    }
    // With more than three, only the first three are kept, before alpha is added as the fourth.
    colours.resize(3);
    colours.push_back(plate.alpha_channel);
    return colours;
}

std::vector<float> rgba_values(const FloatPixels& plate) {
    const std::vector<int> order = rgba_order(plate);
    const std::size_t channels = plate.channels.size();
    const std::size_t count = pixel_count(plate.width, plate.height);
    std::vector<float> rgba;
    rgba.reserve(count * 4);
    for (std::size_t pixel = 0; pixel < count; ++pixel) {
        const float* values = plate.values.data() + pixel * channels;
        for (const int channel : order) {
            rgba.push_back(values[channel]);
        }
    }
    return rgba;
}

} // namespace

PlateSize lens_image_size(int width, int height, int image_width, int image_height,
                          const std::string& image) {
    // A side given as 0 is worked out: both at 0 take the image's size, and one at 0 follows the
    // other and the image's aspect.
    if (width == 0 && height == 0) {
        width = image_width;
        height = image_height;
    } else if (height == 0) {
        height = matching_side(width, image_width, image_height);
    } else if (width == 0) {
        width = matching_side(height, image_height, image_width);
    }
    if (width < 1 || height < 1 || width > largest_image_side || height > largest_image_side) {
        refuse_usage("size", "width and height must be 1 to " + std::to_string(largest_image_side) +
                                 " pixels");
    }
    if (!keeps_aspect(width, height, image_width, image_height)) {
        refuse_usage("size", size_text(width, height) + " does not keep the aspect ratio of " +
                                 image + " (" + size_text(image_width, image_height) + ")");
    }
    return {width, height};
}

RgbaPlate read_rgba_plate(const std::string& image, const OpticsAsked& asked) {
    const ImageFileInfo header = read_plate_header(image);
    // The memory check assumes a lens image of the plate's own size.
    check_memory(image, header, header.width, header.height, default_warp_memory);
    RgbaPlate read;
    // The optics are chosen and checked before the costly pixel read, so a bad camera is refused
    // first.
    read.camera = plate_optics(asked, header, read.optics_source);
    check_camera(read.camera);
    const FloatPixels plate = read_plate(image);
    read.linear = linear_values(header);
    read.width = plate.width;
    read.height = plate.height;
    read.rgba = rgba_values(plate);
    return read;
}

bool WarpMaps::same(const Key& a, const Key& b) {
    const CameraSettings& ca = a.camera;
    const CameraSettings& cb = b.camera;
    const auto same_vec = [](const Vec3& u, const Vec3& v) {
        return u.x == v.x && u.y == v.y && u.z == v.z;
    };
    // The plug-in's parameters are compared byte for byte, but the camera only on focal, aperture,
    // fit and the eye, look-at and up vectors, so a change to any other camera setting reuses the
    // map.
    return std::memcmp(&a.lens, &b.lens, sizeof a.lens) == 0 && a.width == b.width &&
           a.height == b.height && a.plate_width == b.plate_width &&
           a.plate_height == b.plate_height && a.field.x == b.field.x && a.field.y == b.field.y &&
           ca.focal == cb.focal && ca.aperture == cb.aperture && ca.fit == cb.fit &&
           same_vec(ca.eye, cb.eye) && same_vec(ca.look_at, cb.look_at) && same_vec(ca.up, cb.up);
}

const StMap& WarpMaps::map_for(const LensCall& lens, const CameraSettings& camera, int width,
                               int height, int threads, PlateField field) {
    // The plate size is 0 x 0 because the forward map depends only on its field.
    const Key key{lens.params, camera, width, height, 0, 0, field};
    if (!key_ || !same(*key_, key)) {
        // The key is dropped first, so if the computation throws, the next call computes the map
        // again instead of reusing it.
        key_.reset();
        map_ = forward_map(lens, camera, width, height, threads, field);
        key_ = key;
        // warp_read_input compares this count before and after a lookup to tell whether the map
        // was reused.
        ++computed_;
    }
    // The reference stays valid until a call with a different key replaces the map.
    return map_;
}

const StMap& WarpMaps::inverse_for(const LensCall& lens, const CameraSettings& camera, int width,
                                   int height, int threads, const PlateGeometry& plate) {
    const Key key{lens.params, camera, width, height, plate.width, plate.height, plate.field};
    if (!inverse_key_ || !same(*inverse_key_, key)) {
        inverse_key_.reset();
        // Passing the plate makes the inverse cover the plate's own size and field, not the
        // frame's.
        inverse_ = polished_inverse_map(lens, camera, width, height, threads, &plate).map;
        inverse_key_ = key;
        ++computed_;
    }
    return inverse_;
}

bool room_to_read_ahead(const PlateWarp& warp) {
    // An unwarp writes a plate-sized image; a warp writes one of the lens frame's size.
    const int out_width = warp.unwarp ? warp.plate.width : warp.width;
    const int out_height = warp.unwarp ? warp.plate.height : warp.height;
    return warp_bytes(*warp.header, out_width, out_height, 3) <=
           static_cast<double>(warp.memory_limit);
}

FloatPixels read_warp_input(const PlateWarp& warp) {
    // Refused before the image is read, so a missing shader costs no read.
    if (warp.lens.shader == nullptr) {
        refuse_usage("lens", "a warp needs the plug-in's shader");
    }
    const int out_width = warp.unwarp ? warp.plate.width : warp.width;
    const int out_height = warp.unwarp ? warp.plate.height : warp.height;
    check_memory(warp.image, *warp.header, out_width, out_height, warp.memory_limit);
    return read_plate(warp.image);
}

WarpedPlate warp_plate(const PlateWarp& warp) {
    return warp_read_input(warp, read_warp_input(warp));
}

WarpedPlate warp_read_input(const PlateWarp& warp, const FloatPixels& plate) {
    const ImageFileInfo& header = *warp.header;
    WarpedPlate warped_plate;
    warped_plate.image_width = plate.width;
    warped_plate.image_height = plate.height;
    WarpMaps own_maps;
    // Without a shared cache, a local one lasts only for this call, so the map is built each time.
    WarpMaps& maps = warp.maps != nullptr ? *warp.maps : own_maps;
    const int computed = maps.computed();
    const StMap& map = warp.unwarp ? maps.inverse_for(warp.lens, warp.camera, warp.width,
                                                      warp.height, warp.threads, warp.plate)
                                   : maps.map_for(warp.lens, warp.camera, warp.width, warp.height,
                                                  warp.threads, warp.plate.field);
    // The count is unchanged only when the cached map's key matched.
    warped_plate.map_reused = maps.computed() == computed;
    warped_plate.figures = map_figures(map);
    warped_plate.lens = warped(plate, map, warp.threads);
    // The warp runs on the plate's own values, and the conversion to the output's kind comes only
    // after it.
    match_output_values(warped_plate.lens, header, warp.output_format);
    return warped_plate;
}

} // namespace krender
