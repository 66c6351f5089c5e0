#include "image/write_image.h"

#include "image/file_header.h"
#include "image/srgb.h"
#include "render/work_sharing.h"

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
template <typename Channel>
void store_srgb(const mi_color& pixel, bool with_alpha, Channel* stored) {
    const float alpha = clamped_alpha(pixel);
    const float unassociate = !with_alpha ? 1.0f : alpha > 0.0f ? 1.0f / alpha : 0.0f;
    stored[0] = srgb_value<Channel>(pixel.r * unassociate);
    stored[1] = srgb_value<Channel>(pixel.g * unassociate);
    stored[2] = srgb_value<Channel>(pixel.b * unassociate);
    if (with_alpha) {
        // Coverage is stored as it is: no transfer function applies to alpha.
        stored[3] = stored_value<Channel>(alpha);
    }
}

// Every pixel converted on its own, rows shared out across `threads` (the
// calling thread alone for one, which then leaves TBB's threads to any
// render running beside it): the same values on any number of them.
template <typename Channel>
std::vector<Channel> srgb_pixels(const Image& image, bool with_alpha, int threads) {
    const std::size_t channels = with_alpha ? 4 : 3;
    const std::vector<mi_color>& pixels = image.pixels();
    const auto row_pixels = static_cast<std::size_t>(image.region().width());
    std::vector<Channel> values(pixels.size() * channels);
    const auto convert_rows = [&](int first_row, int end_row) {
        const std::size_t end = static_cast<std::size_t>(end_row) * row_pixels;
        for (std::size_t i = static_cast<std::size_t>(first_row) * row_pixels; i < end; ++i) {
            store_srgb(pixels[i], with_alpha, &values[i * channels]);
        }
    };
    if (threads <= 1) {
        convert_rows(0, image.region().height());
    } else {
        share_out(image.region().height(), threads, convert_rows);
    }
    return values;
}

// What a format stores: the header and the pixels as the encoders take them.
using PixelSink = std::function<void(const FileLayout& layout, const void* pixels)>;

// What is converted, and how: the image, where it goes, and on how many threads.
struct Conversion {
    const Image& image;
    const OutputTarget& target;
    const Placement& placement;
    const ImageSettings& settings;
    int threads;
};

template <typename Channel>
void convert_srgb(const Conversion& conversion, PixelType type, const PixelSink& sink) {
    const FileLayout layout =
        file_header(conversion.placement, conversion.target, type, conversion.settings);
    const bool with_alpha = layout.alpha_channel >= 0;
    sink(layout, srgb_pixels<Channel>(conversion.image, with_alpha, conversion.threads).data());
}

// Hands the image, converted as the target's format and depth store it, to
// `sink`: a file and a buffer then get the very same bytes.
void convert_image(const Conversion& conversion, const PixelSink& sink) {
    const ChannelDepth depth = conversion.target.depth;
    if (depth == ChannelDepth::bits8) {
        convert_srgb<std::uint8_t>(conversion, PixelType::uint8, sink);
        return;
    }
    if (depth == ChannelDepth::bits16) {
        convert_srgb<std::uint16_t>(conversion, PixelType::uint16, sink);
        return;
    }
    const PixelType stored = depth == ChannelDepth::float32 ? PixelType::float32 : PixelType::half;
    sink(file_header(conversion.placement, conversion.target, stored, conversion.settings),
         conversion.image.pixels().data());
}

} // namespace

void write_image(const Image& image, const OutputTarget& target, int frame_width, int frame_height,
                 const ImageSettings& settings, int threads) {
    const Placement placement{image.region(), frame_width, frame_height};
    convert_image({image, target, placement, settings, threads},
                  [&target](const FileLayout& layout, const void* pixels) {
                      write_pixels(target, layout, pixels);
                  });
}

std::string encode_image(const Image& image, const OutputTarget& target, int frame_width,
                         int frame_height, const ImageSettings& settings) {
    const Placement placement{image.region(), frame_width, frame_height};
    std::string bytes;
    convert_image({image, target, placement, settings, 1},
                  [&](const FileLayout& layout, const void* pixels) {
                      bytes = encode_pixels(target, layout, pixels);
                  });
    return bytes;
}

} // namespace krender
