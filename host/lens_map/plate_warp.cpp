#include "lens_map/plate_warp.h"

#include "common/errors.h"
#include "image/image.h"
#include "image/output_file.h"
#include "image/srgb.h"
#include "lens_map/area_sampler.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/strutil.h>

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
    camera.aperture = static_cast<float>(diagonal_35mm * width / diagonal_pixels);
    return camera;
}

namespace {

// OpenImageIO's messages may run over several lines; a failure shows one.
std::string first_line(const std::string& message) {
    return message.substr(0, message.find('\n'));
}

// The header of the plate, checked before any pixel is read.
OIIO::ImageSpec plate_header(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        fail(path, std::filesystem::exists(path, error) ? "not a file" : "no such file");
    }
    if (std::filesystem::file_size(path, error) == 0) {
        fail(path, "the file is empty");
    }
    auto input = OIIO::ImageInput::open(path);
    if (!input) {
        fail(path, "cannot read it as an image: " + first_line(OIIO::geterror()));
    }
    const OIIO::ImageSpec header = input->spec();
    if (header.deep) {
        fail(path, "a deep image has no one colour per pixel; flatten it first "
                   "(oiiotool --flatten)");
    }
    if (header.width < 1 || header.height < 1 || header.depth != 1 || header.nchannels < 1) {
        fail(path, "the image has no pixels");
    }
    return header;
}

std::size_t pixel_count(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// The floats the warp holds at once: the plate twice (as read, then with
// its alpha), the lens image twice (warped, then converted) and the map.
void check_memory(const std::string& path, const OIIO::ImageSpec& header, int width, int height,
                  std::size_t limit) {
    const auto channels = static_cast<double>(header.nchannels + 1);
    const double plate = 2.0 * channels * static_cast<double>(header.image_pixels());
    const double lens = (2.0 * channels + 4.0) * static_cast<double>(pixel_count(width, height));
    const double needed = (plate + lens) * sizeof(float);
    if (needed > static_cast<double>(limit)) {
        const auto mib = [](double bytes) {
            return std::to_string(std::llround(bytes / 1048576.0));
        };
        fail(path, "warping it takes about " + mib(needed) + " MiB, more than the " +
                       mib(static_cast<double>(limit)) + " MiB allowed");
    }
}

// The plate as floats over its display window, its origin at 0,0, with an
// alpha channel (1 where the image has none).
OIIO::ImageBuf read_plate(const std::string& path) {
    OIIO::ImageBuf read(path);
    if (!read.read(0, 0, true, OIIO::TypeDesc::FLOAT)) {
        fail(path, "cannot read its pixels: " + first_line(read.geterror()));
    }
    OIIO::ImageBuf plate = read;
    if (read.roi() != read.roi_full()) {
        plate = OIIO::ImageBufAlgo::crop(read, read.roi_full());
    }
    plate.set_origin(0, 0);
    plate.set_full(0, plate.spec().width, 0, plate.spec().height, 0, 1);
    if (plate.spec().alpha_channel >= 0) {
        return plate;
    }
    const int colours = plate.nchannels();
    std::vector<int> order(static_cast<std::size_t>(colours));
    std::iota(order.begin(), order.end(), 0);
    order.push_back(-1);
    std::vector<float> values(static_cast<std::size_t>(colours), 0.0f);
    values.push_back(1.0f);
    std::vector<std::string> names = plate.spec().channelnames;
    names.push_back("A");
    OIIO::ImageBuf with_alpha =
        OIIO::ImageBufAlgo::channels(plate, colours + 1, order, values, names);
    if (with_alpha.has_error()) {
        fail(path, "cannot add an alpha channel: " + first_line(with_alpha.geterror()));
    }
    return with_alpha;
}

float attribute_float(const OIIO::ImageSpec& header, const char* name) {
    return std::stof(header.get_string_attribute(name, "0"));
}

bool recorded_optics(const OIIO::ImageSpec& header, float& focal, float& aperture) {
    try {
        focal = attribute_float(header, "kelmora:focal");
        aperture = attribute_float(header, "kelmora:aperture");
    } catch (const std::exception&) {
        return false;
    }
    return focal > 0.0f && aperture > 0.0f && std::isfinite(focal) && std::isfinite(aperture);
}

std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The lens camera with the plate's optics, and where they came from.
CameraSettings plate_optics(const WarpRequest& request, const OIIO::ImageSpec& header,
                            std::string& source) {
    const int width = header.full_width > 0 ? header.full_width : header.width;
    const int height = header.full_height > 0 ? header.full_height : header.height;
    if (request.focal_35mm > 0.0) {
        source = "35mm-equivalent focal " + number_text(request.focal_35mm) + " mm as given";
        return optics_for_35mm(request.camera, request.focal_35mm, width, height);
    }
    if (request.camera_optics_given) {
        source = "aperture and focal as given";
        return request.camera;
    }
    const float exif_focal = header.get_float_attribute("Exif:FocalLengthIn35mmFilm", 0.0f);
    if (exif_focal > 0.0f && std::isfinite(exif_focal)) {
        const auto focal_35mm = static_cast<double>(exif_focal);
        source = "Exif 35mm-equivalent focal " + number_text(focal_35mm) + " mm";
        return optics_for_35mm(request.camera, focal_35mm, width, height);
    }
    CameraSettings camera = request.camera;
    if (recorded_optics(header, camera.focal, camera.aperture)) {
        source = "aperture and focal the image records";
        return camera;
    }
    source = "default aperture and focal";
    return request.camera;
}

// Within a pixel of the image's aspect ratio.
bool keeps_aspect(int width, int height, int image_width, int image_height) {
    const double matching_height =
        static_cast<double>(width) * image_height / static_cast<double>(image_width);
    return std::fabs(matching_height - height) <= 1.0;
}

// The other side of a lens image that keeps the image's aspect ratio.
int matching_side(int side, int image_side, int image_other_side) {
    const double matching = std::round(static_cast<double>(side) * image_other_side / image_side);
    return static_cast<int>(std::clamp(matching, 1.0, static_cast<double>(largest_image_side)));
}

void lens_size(const WarpRequest& request, const OIIO::ImageSpec& header, int& width, int& height) {
    const int image_width = header.full_width > 0 ? header.full_width : header.width;
    const int image_height = header.full_height > 0 ? header.full_height : header.height;
    const PlateSize size =
        lens_image_size(request.width, request.height, image_width, image_height, request.image);
    width = size.width;
    height = size.height;
}

// The plate warped through the map, in a buffer that `pixels` holds.
OIIO::ImageBuf warped(const OIIO::ImageBuf& plate, const StMap& map, int threads,
                      std::vector<float>& pixels) {
    const PlateImage plate_pixels{plate.spec().width, plate.spec().height, plate.nchannels(),
                                  static_cast<const float*>(plate.localpixels())};
    pixels = warp_by_area(plate_pixels, map, threads);
    OIIO::ImageSpec lens_header(map.width, map.height, plate.nchannels(), OIIO::TypeDesc::FLOAT);
    lens_header.channelnames = plate.spec().channelnames;
    lens_header.alpha_channel = plate.spec().alpha_channel;
    return OIIO::ImageBuf(lens_header, pixels.data());
}

// The stored type for the output's format: the image's where it holds it.
OIIO::TypeDesc stored_type(ImageFormat format, OIIO::TypeDesc image) {
    switch (format) {
    case ImageFormat::png:
        return image == OIIO::TypeDesc::UINT8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16;
    case ImageFormat::jpeg:
        return OIIO::TypeDesc::UINT8;
    case ImageFormat::exr:
        return image == OIIO::TypeDesc::FLOAT ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::HALF;
    case ImageFormat::tiff:
        return image;
    }
    return image;
}

// A JPEG holds no alpha: its colour is the lens image over black, which is
// the associated colour as it is; and one or three channels only.
OIIO::ImageBuf for_format(const OIIO::ImageBuf& lens, ImageFormat format) {
    if (format != ImageFormat::jpeg) {
        return lens;
    }
    std::vector<int> colours;
    for (int channel = 0; channel < lens.nchannels(); ++channel) {
        if (channel != lens.spec().alpha_channel) {
            colours.push_back(channel);
        }
    }
    colours.resize(colours.size() >= 3 ? 3 : 1);
    return OIIO::ImageBufAlgo::channels(lens, static_cast<int>(colours.size()), colours);
}

// Whether an image's values are linear light: as its colour space says,
// else as floating-point files hold them (a float .tif kelmora-render writes
// is linear); integer files hold sRGB.
bool linear_values(const OIIO::ImageSpec& header, OIIO::TypeDesc stored) {
    const std::string colour_space =
        OIIO::Strutil::lower(header.get_string_attribute("oiio:ColorSpace"));
    if (colour_space.find("linear") != std::string::npos) {
        return true;
    }
    if (colour_space.find("srgb") != std::string::npos) {
        return false;
    }
    return stored.is_floating_point();
}

// Whether the output holds linear light: an .exr, or a floating-point .tif.
bool linear_output(ImageFormat format, OIIO::TypeDesc stored) {
    return format == ImageFormat::exr ||
           (format == ImageFormat::tiff && stored.is_floating_point());
}

// The warp is made in the plate's own values; an output of the other kind
// gets them encoded or decoded, so that an .exr footage frame warped to a
// .png looks as it did.
void match_output_values(std::vector<float>& pixels, const OIIO::ImageSpec& lens,
                         const OIIO::ImageSpec& plate, ImageFormat format) {
    const bool from_linear = linear_values(plate, plate.format);
    const bool to_linear = linear_output(format, stored_type(format, plate.format));
    const std::size_t count = pixel_count(lens.width, lens.height);
    if (from_linear && !to_linear) {
        srgb_encode_pixels(pixels.data(), count, lens.nchannels, lens.alpha_channel);
    } else if (!from_linear && to_linear) {
        srgb_decode_pixels(pixels.data(), count, lens.nchannels, lens.alpha_channel);
    }
}

void write_lens(const OIIO::ImageBuf& lens, const OutputTarget& target,
                const OIIO::ImageSpec& plate_header, const ImageSettings& settings) {
    const OIIO::ImageBuf written = for_format(lens, target.format);
    OIIO::ImageSpec header = written.spec();
    header.set_format(stored_type(target.format, plate_header.format));
    header.attribute("DateTime", target.date_time);
    header.attribute("oiio:ColorSpace",
                     linear_output(target.format, header.format) ? "Linear" : "sRGB");
    if (target.format == ImageFormat::exr || target.format == ImageFormat::tiff) {
        header.attribute("compression", "zip");
    }
    if (target.jpeg_quality != 0) {
        header.attribute("CompressionQuality", target.jpeg_quality);
    }
    record_settings(settings, header);
    write_pixels(target, header, OIIO::TypeDesc::FLOAT, written.localpixels());
}

// The plate's colour channels (the first three, or the first as grey) and
// its alpha, in that order.
std::vector<int> rgba_order(const OIIO::ImageSpec& plate) {
    std::vector<int> colours;
    for (int channel = 0; channel < plate.nchannels; ++channel) {
        if (channel != plate.alpha_channel) {
            colours.push_back(channel);
        }
    }
    if (colours.size() < 3) {
        colours.assign(3, colours.front());
    }
    colours.resize(3);
    colours.push_back(plate.alpha_channel);
    return colours;
}

} // namespace

PlateSize lens_image_size(int width, int height, int image_width, int image_height,
                          const std::string& image) {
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
        refuse_usage("size", std::to_string(width) + "x" + std::to_string(height) +
                                 " does not keep the aspect ratio of " + image + " (" +
                                 std::to_string(image_width) + "x" + std::to_string(image_height) +
                                 ")");
    }
    return {width, height};
}

RgbaPlate read_rgba_plate(const WarpRequest& request) {
    const OIIO::ImageSpec header = plate_header(request.image);
    check_memory(request.image, header, header.width, header.height, request.memory_limit);
    RgbaPlate read;
    read.camera = plate_optics(request, header, read.optics_source);
    check_camera(read.camera);
    const OIIO::ImageBuf plate = read_plate(request.image);
    const OIIO::ImageBuf rgba = OIIO::ImageBufAlgo::channels(plate, 4, rgba_order(plate.spec()));
    if (rgba.has_error()) {
        fail(request.image, "cannot take its colour: " + first_line(rgba.geterror()));
    }
    read.linear = linear_values(header, header.format);
    read.width = rgba.spec().width;
    read.height = rgba.spec().height;
    const auto* first = static_cast<const float*>(rgba.localpixels());
    read.rgba.assign(first, first + pixel_count(read.width, read.height) * 4);
    return read;
}

bool WarpMaps::same(const Key& a, const Key& b) {
    const CameraSettings& ca = a.camera;
    const CameraSettings& cb = b.camera;
    const auto same_vec = [](const Vec3& u, const Vec3& v) {
        return u.x == v.x && u.y == v.y && u.z == v.z;
    };
    return std::memcmp(&a.lens, &b.lens, sizeof a.lens) == 0 && a.width == b.width &&
           a.height == b.height && ca.focal == cb.focal && ca.aperture == cb.aperture &&
           ca.fit == cb.fit && same_vec(ca.eye, cb.eye) && same_vec(ca.look_at, cb.look_at) &&
           same_vec(ca.up, cb.up);
}

const StMap& WarpMaps::map_for(const LensCall& lens, const CameraSettings& camera, int width,
                               int height, int threads) {
    const Key key{lens.params, camera, width, height};
    if (!key_ || !same(*key_, key)) {
        key_.reset();
        map_ = forward_map(lens, camera, width, height, threads);
        key_ = key;
        ++computed_;
    }
    return map_;
}

WarpSummary warp_plate(const WarpRequest& request) {
    if (request.lens.shader == nullptr) {
        refuse_usage("lens", "a warp needs the plug-in's shader");
    }
    const OutputTarget target = prepare_output(resolve_output(request.out));
    const OIIO::ImageSpec header = plate_header(request.image);
    WarpSummary summary;
    lens_size(request, header, summary.width, summary.height);
    check_memory(request.image, header, summary.width, summary.height, request.memory_limit);
    const CameraSettings camera = plate_optics(request, header, summary.optics_source);
    check_camera(camera);
    const OIIO::ImageBuf plate = read_plate(request.image);
    summary.image_width = plate.spec().width;
    summary.image_height = plate.spec().height;
    summary.focal = camera.focal;
    summary.aperture = camera.aperture;
    WarpMaps own_maps;
    WarpMaps& maps = request.maps != nullptr ? *request.maps : own_maps;
    const int computed = maps.computed();
    const StMap& map =
        maps.map_for(request.lens, camera, summary.width, summary.height, request.threads);
    summary.map_reused = maps.computed() == computed;
    summary.figures = map_figures(map);
    const ImageSettings recorded = request.record ? request.record(summary) : ImageSettings{};
    std::vector<float> lens_pixels;
    const OIIO::ImageBuf lens = warped(plate, map, request.threads, lens_pixels);
    match_output_values(lens_pixels, lens.spec(), header, target.format);
    write_lens(lens, target, header, recorded);
    return summary;
}

} // namespace krender
