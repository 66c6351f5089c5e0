/*
 * Turns a rendered region or a set of float pixels, plus an output target, into the FileLayout an
 * encoder writes, and reads a region's place in its frame back from a written file. Both header
 * builders take width, height, date and JPEG quality the same way and treat half and float32 as
 * linear light, integer types as sRGB. Only formats for which records_region holds get the
 * settings as text. PNG placement travels as text attributes and EXR placement as windows, and
 * read_placement parses whichever one the format uses.
 */
#include "image/file_header.h"

#include "common/numbers.h"
#include "common/text.h"

#include <string>

namespace krender {

namespace {

// Four numbers joined by commas, e.g. a region from (0,0) to (64,32) gives "0,0,64,32".
std::string region_text(const Region& r) {
    return std::to_string(r.x0) + "," + std::to_string(r.y0) + "," + std::to_string(r.x1) + "," +
           std::to_string(r.y1);
}

std::vector<std::string> channel_names(ImageFormat format) {
    if (format == ImageFormat::jpeg) {
        return {"R", "G", "B"};
    }
    return {"R", "G", "B", "A"};
}

// Where the pixels go: a PNG says it as text, after its colour space, an EXR
// in its windows.
void describe_place(const Placement& placement, ImageFormat format, FileLayout& layout) {
    const Region& r = placement.region;
    if (format == ImageFormat::png) {
        // These entries follow any settings in layout.text, because file_header calls this after
        // record_settings.
        layout.text.push_back({"oiio:ColorSpace", "sRGB"});
        layout.text.push_back({"kelmora:region", region_text(r)});
        layout.text.push_back(
            {"kelmora:frame", size_text(placement.frame_width, placement.frame_height)});
    } else if (format == ImageFormat::exr) {
        // The EXR data window starts at the region's corner, and the full size gives the frame.
        layout.x = r.x0;
        layout.y = r.y0;
        layout.full_width = placement.frame_width;
        layout.full_height = placement.frame_height;
    }
}

} // namespace

FileLayout file_header(const Placement& placement, const OutputTarget& target, PixelType stored,
                       const ImageSettings& settings) {
    const Region& r = placement.region;
    FileLayout layout;
    layout.width = r.width();
    layout.height = r.height();
    layout.channels = channel_names(target.format);
    // JPEG keeps three colour channels and no alpha; every other format stores RGBA with alpha at
    // index 3.
    layout.alpha_channel = target.format == ImageFormat::jpeg ? -1 : 3;
    layout.stored = stored;
    layout.linear = stored == PixelType::half || stored == PixelType::float32;
    layout.date_time = target.date_time;
    layout.jpeg_quality = target.jpeg_quality;
    // A TIFF and a JPEG, as written here, keep no text.
    if (records_region(target.format)) {
        record_settings(settings, layout.text);
    }
    describe_place(placement, target.format, layout);
    return layout;
}

namespace {

// A JPEG holds the colour only: the first three channels that are not
// alpha, or the first as grey.
std::vector<int> stored_channels(const FloatPixels& pixels, ImageFormat format) {
    std::vector<int> stored;
    for (int channel = 0; channel < static_cast<int>(pixels.channels.size()); ++channel) {
        // For a JPEG the alpha channel is skipped; other formats keep every channel in order.
        if (format != ImageFormat::jpeg || channel != pixels.alpha_channel) {
            stored.push_back(channel);
        }
    }
    if (format == ImageFormat::jpeg) {
        // Example: R,G,B,A with alpha 3 keeps {0,1,2}; two channels Y,A with alpha 1 keep {0}; two
        // non-alpha channels are cut to {0}, the first as grey.
        stored.resize(stored.size() >= 3 ? 3 : 1);
    }
    return stored;
}

} // namespace

FloatFileLayout float_file_header(const FloatPixels& pixels, const OutputTarget& target,
                                  PixelType stored, const ImageSettings& settings) {
    FloatFileLayout file;
    file.channels = stored_channels(pixels, target.format);
    FileLayout& layout = file.layout;
    layout.width = pixels.width;
    layout.height = pixels.height;
    for (std::size_t i = 0; i < file.channels.size(); ++i) {
        const int channel = file.channels[i];
        layout.channels.push_back(pixels.channels[static_cast<std::size_t>(channel)]);
        // The alpha index is remapped to its position among the kept channels, and is only set
        // when alpha was kept.
        if (channel == pixels.alpha_channel) {
            layout.alpha_channel = static_cast<int>(i);
        }
    }
    layout.stored = stored;
    layout.linear = stored == PixelType::half || stored == PixelType::float32;
    layout.date_time = target.date_time;
    layout.jpeg_quality = target.jpeg_quality;
    // A TIFF and a JPEG, as written here, keep no text.
    if (records_region(target.format)) {
        if (pixels.colour) {
            layout.text.push_back({"oiio:ColorSpace", layout.linear ? "Linear" : "sRGB"});
        }
        record_settings(settings, layout.text);
    }
    return file;
}

bool read_placement(const ImageFileInfo& info, ImageFormat format, Placement& placement) {
    if (format == ImageFormat::exr) {
        placement.region = {info.x, info.y, info.x + info.width, info.y + info.height};
        placement.frame_width = info.full_width;
        placement.frame_height = info.full_height;
        // A frame here is only a width and height, so an EXR is accepted only when its display
        // window starts at the origin.
        return info.full_x == 0 && info.full_y == 0;
    }
    long frame[2] = {};
    long bounds[4] = {};
    // Both attributes must parse, or the file gives no placement.
    if (!parse_wholes(info.attribute("kelmora:frame"), "x", 2, 1, largest_image_side, frame) ||
        !parse_wholes(info.attribute("kelmora:region"), ",", 4, 0, largest_image_side, bounds)) {
        return false;
    }
    placement.frame_width = static_cast<int>(frame[0]);
    placement.frame_height = static_cast<int>(frame[1]);
    placement.region = {static_cast<int>(bounds[0]), static_cast<int>(bounds[1]),
                        static_cast<int>(bounds[2]), static_cast<int>(bounds[3])};
    const Region& r = placement.region;
    // A parsed region is rejected when it is empty or reaches outside the frame.
    return !r.empty() && r.lies_within(placement.frame_width, placement.frame_height);
}

} // namespace krender
