#include "image/file_header.h"

#include "common/numbers.h"

#include <string>

namespace krender {

namespace {

std::string region_text(const Region& r) {
    return std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) + "," +
           std::to_string(r.y1);
}

} // namespace

namespace {

void describe_srgb(const Placement& placement, const OutputTarget& target,
                   OIIO::ImageSpec& header) {
    header.attribute("oiio:ColorSpace", "sRGB");
    if (target.format == ImageFormat::jpeg) {
        if (target.jpeg_quality != 0) {
            header.attribute("CompressionQuality", target.jpeg_quality);
        }
        return;
    }
    header.attribute("oiio:UnassociatedAlpha", 1);
    if (target.format == ImageFormat::png) {
        header.attribute("kelmora:region", region_text(placement.region));
        header.attribute("kelmora:frame", std::to_string(placement.frame_width) + "x" +
                                              std::to_string(placement.frame_height));
    }
}

void describe_linear(const Placement& placement, const OutputTarget& target,
                     OIIO::ImageSpec& header) {
    header.attribute("oiio:ColorSpace", "Linear");
    header.attribute("compression", "zip");
    if (target.format != ImageFormat::exr) {
        return;
    }
    if (!target.date_time.empty()) {
        header.attribute("utcOffset", 0.0f);
    }
    const Region& r = placement.region;
    header.x = r.x0;
    header.y = r.y0;
    header.full_x = 0;
    header.full_y = 0;
    header.full_width = placement.frame_width;
    header.full_height = placement.frame_height;
}

} // namespace

OIIO::ImageSpec file_header(const Placement& placement, const OutputTarget& target,
                            OIIO::TypeDesc stored, const ImageSettings& settings) {
    const Region& r = placement.region;
    const int channels = target.format == ImageFormat::jpeg ? 3 : 4;
    OIIO::ImageSpec header(r.width(), r.height(), channels, stored);
    // An empty date writes none. A PNG gets a tIME chunk, which is UTC, only
    // when given a date; an EXR's capDate is local time, so its utcOffset
    // says that this one is UTC.
    header.attribute("DateTime", target.date_time);
    record_settings(settings, header);
    const bool integer = stored == OIIO::TypeDesc::UINT8 || stored == OIIO::TypeDesc::UINT16;
    if (integer) {
        describe_srgb(placement, target, header);
    } else {
        describe_linear(placement, target, header);
    }
    return header;
}

bool read_placement(const OIIO::ImageSpec& header, ImageFormat format, Placement& placement) {
    if (format == ImageFormat::exr) {
        placement.region = {header.x, header.y, header.x + header.width, header.y + header.height};
        placement.frame_width = header.full_width;
        placement.frame_height = header.full_height;
        return header.full_x == 0 && header.full_y == 0;
    }
    long frame[2] = {};
    long bounds[4] = {};
    if (!parse_wholes(header.get_string_attribute("kelmora:frame"), "x", 2, 1, largest_image_side,
                      frame) ||
        !parse_wholes(header.get_string_attribute("kelmora:region"), ",", 4, 0, largest_image_side,
                      bounds)) {
        return false;
    }
    placement.frame_width = static_cast<int>(frame[0]);
    placement.frame_height = static_cast<int>(frame[1]);
    placement.region = {static_cast<int>(bounds[0]), static_cast<int>(bounds[1]),
                        static_cast<int>(bounds[2]), static_cast<int>(bounds[3])};
    const Region& r = placement.region;
    return !r.empty() && r.lies_within(placement.frame_width, placement.frame_height);
}

} // namespace krender
