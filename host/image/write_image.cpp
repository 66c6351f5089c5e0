#include "image/write_image.h"

#include "image/file_header.h"
#include "image/srgb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace krender {

namespace {

// OpenImageIO's colorconvert (through OpenColorIO) and unpremult round
// differently in the last bit, which would change some bytes of the file;
// these loops keep every file the same bits.
template <typename Channel> Channel stored_value(float value) {
    const auto largest = static_cast<float>(std::numeric_limits<Channel>::max());
    return static_cast<Channel>(std::lround(value * largest));
}

template <typename Channel> Channel srgb_value(float linear) {
    return stored_value<Channel>(srgb_encoded(linear));
}

float clamped_alpha(const mi_color& pixel) {
    return std::min(1.0f, pixel.a > 0.0f ? pixel.a : 0.0f);
}

// sRGB with the alpha taken out of the colour (PNG, integer TIFF), or, for a
// format without alpha (JPEG), the colour over black: the colour as rendered,
// since it holds the alpha multiplied in.
template <typename Channel> std::vector<Channel> srgb_pixels(const Image& image, bool with_alpha) {
    std::vector<Channel> values;
    values.reserve(image.pixels().size() * (with_alpha ? 4 : 3));
    for (const mi_color& pixel : image.pixels()) {
        const float alpha = clamped_alpha(pixel);
        const float unassociate = !with_alpha ? 1.0f : alpha > 0.0f ? 1.0f / alpha : 0.0f;
        values.insert(values.end(), {srgb_value<Channel>(pixel.r * unassociate),
                                     srgb_value<Channel>(pixel.g * unassociate),
                                     srgb_value<Channel>(pixel.b * unassociate)});
        if (with_alpha) {
            // Coverage is stored as it is: no transfer function applies to alpha.
            values.push_back(stored_value<Channel>(alpha));
        }
    }
    return values;
}

// What a format stores: the header and the pixels as the encoders take them.
using PixelSink = std::function<void(const FileLayout& layout, const void* pixels)>;

template <typename Channel>
void convert_srgb(const Image& image, const OutputTarget& target, const Placement& placement,
                  PixelType type, const ImageSettings& settings, const PixelSink& sink) {
    const FileLayout layout = file_header(placement, target, type, settings);
    const bool with_alpha = layout.alpha_channel >= 0;
    sink(layout, srgb_pixels<Channel>(image, with_alpha).data());
}

// Hands the image, converted as the target's format and depth store it, to
// `sink`: a file and a buffer then get the very same bytes.
void convert_image(const Image& image, const OutputTarget& target, const Placement& placement,
                   const ImageSettings& settings, const PixelSink& sink) {
    if (target.depth == ChannelDepth::bits8) {
        convert_srgb<std::uint8_t>(image, target, placement, PixelType::uint8, settings, sink);
        return;
    }
    if (target.depth == ChannelDepth::bits16) {
        convert_srgb<std::uint16_t>(image, target, placement, PixelType::uint16, settings, sink);
        return;
    }
    const PixelType stored =
        target.depth == ChannelDepth::float32 ? PixelType::float32 : PixelType::half;
    sink(file_header(placement, target, stored, settings), image.pixels().data());
}

} // namespace

void write_image(const Image& image, const OutputTarget& target, int frame_width, int frame_height,
                 const ImageSettings& settings) {
    const Placement placement{image.region(), frame_width, frame_height};
    convert_image(image, target, placement, settings,
                  [&target](const FileLayout& layout, const void* pixels) {
                      write_pixels(target, layout, pixels);
                  });
}

std::string encode_image(const Image& image, const OutputTarget& target, int frame_width,
                         int frame_height, const ImageSettings& settings) {
    const Placement placement{image.region(), frame_width, frame_height};
    std::string bytes;
    convert_image(image, target, placement, settings,
                  [&](const FileLayout& layout, const void* pixels) {
                      bytes = encode_pixels(target, layout, pixels);
                  });
    return bytes;
}

} // namespace krender
