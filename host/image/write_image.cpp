#include "image/write_image.h"

#include "common/work_sharing.h"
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

// Quantized as OpenImageIO quantizes float pixels for a file, so that an
// image written here has the values it had when OpenImageIO wrote it.
template <typename Channel> Channel quantized(float value) {
    const auto largest = static_cast<float>(std::numeric_limits<Channel>::max());
    if (!(value > 0.0f)) {
        return 0; // also NaN
    }
    return static_cast<Channel>(std::min(value * largest + 0.5f, largest));
}

// The colour with the alpha taken out, as OpenImageIO's writers take it out
// of quantized values (integer files hold unassociated alpha): each colour
// value times the largest value over the alpha's, rounded down.
template <typename Channel>
void unassociate_stored(Channel* pixel, std::size_t channels, std::size_t alpha) {
    const std::uint32_t largest = std::numeric_limits<Channel>::max();
    const std::uint32_t stored_alpha = pixel[alpha];
    if (stored_alpha == 0) {
        return;
    }
    for (std::size_t channel = 0; channel < channels; ++channel) {
        if (channel != alpha) {
            const std::uint32_t colour = pixel[channel] * largest / stored_alpha;
            pixel[channel] = static_cast<Channel>(std::min(largest, colour));
        }
    }
}

// The stored channels of each pixel as `Channel`s, the alpha taken out of
// the colour where the file holds alpha.
template <typename Channel>
std::vector<Channel> quantized_pixels(const FloatPixels& pixels, const FloatFileLayout& file) {
    const std::size_t count =
        static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height);
    const std::size_t from_channels = pixels.channels.size();
    const std::size_t to_channels = file.channels.size();
    const int alpha = file.layout.alpha_channel;
    const bool unassociate = pixels.colour && alpha >= 0;
    std::vector<Channel> values(count * to_channels);
    for (std::size_t pixel = 0; pixel < count; ++pixel) {
        const float* from = pixels.values.data() + pixel * from_channels;
        Channel* to = values.data() + pixel * to_channels;
        for (std::size_t channel = 0; channel < to_channels; ++channel) {
            to[channel] = quantized<Channel>(from[file.channels[channel]]);
        }
        if (unassociate) {
            unassociate_stored(to, to_channels, static_cast<std::size_t>(alpha));
        }
    }
    return values;
}

// The stored channels as floats (half and float files), as they are.
std::vector<float> selected_pixels(const FloatPixels& pixels, const FloatFileLayout& file) {
    if (file.channels.size() == pixels.channels.size()) {
        return pixels.values;
    }
    const std::size_t count =
        static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height);
    std::vector<float> values;
    values.reserve(count * file.channels.size());
    for (std::size_t pixel = 0; pixel < count; ++pixel) {
        for (const int channel : file.channels) {
            values.push_back(
                pixels.values[pixel * pixels.channels.size() + static_cast<std::size_t>(channel)]);
        }
    }
    return values;
}

PixelType stored_type(ChannelDepth depth) {
    switch (depth) {
    case ChannelDepth::bits16:
        return PixelType::uint16;
    case ChannelDepth::half:
        return PixelType::half;
    case ChannelDepth::float32:
        return PixelType::float32;
    default:
        return PixelType::uint8;
    }
}

void convert_float_image(const FloatPixels& pixels, const OutputTarget& target,
                         const ImageSettings& settings, const PixelSink& sink) {
    const PixelType stored = stored_type(target.depth);
    const FloatFileLayout file = float_file_header(pixels, target, stored, settings);
    if (stored == PixelType::uint8) {
        sink(file.layout, quantized_pixels<std::uint8_t>(pixels, file).data());
    } else if (stored == PixelType::uint16) {
        sink(file.layout, quantized_pixels<std::uint16_t>(pixels, file).data());
    } else {
        sink(file.layout, selected_pixels(pixels, file).data());
    }
}

} // namespace

void write_float_image(const FloatPixels& pixels, const OutputTarget& target,
                       const ImageSettings& settings) {
    convert_float_image(pixels, target, settings,
                        [&target](const FileLayout& layout, const void* values) {
                            write_pixels(target, layout, values);
                        });
}

std::string encode_float_image(const FloatPixels& pixels, const OutputTarget& target,
                               const ImageSettings& settings) {
    std::string bytes;
    convert_float_image(pixels, target, settings,
                        [&](const FileLayout& layout, const void* values) {
                            bytes = encode_pixels(target, layout, values);
                        });
    return bytes;
}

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
