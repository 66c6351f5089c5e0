#include "image/write_image.h"

#include "image/file_header.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace krender {

namespace {

// OpenImageIO's colorconvert (through OpenColorIO) and unpremult round
// differently from these loops in the last bit, which changes some bytes of
// the PNG; these keep every file the same bits.
std::uint8_t srgb_byte(float linear) {
    const float clamped = std::min(1.0f, linear > 0.0f ? linear : 0.0f); // NaN goes to 0
    const float encoded =
        clamped <= 0.0031308f ? 12.92f * clamped : 1.055f * std::pow(clamped, 1.0f / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::lround(encoded * 255.0f));
}

// PNG stores colour without the alpha multiplied in.
std::vector<std::uint8_t> png_pixels(const Image& image) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(image.pixels().size() * 4);
    for (const mi_color& pixel : image.pixels()) {
        const float alpha = std::min(1.0f, pixel.a > 0.0f ? pixel.a : 0.0f);
        const float unassociate = alpha > 0.0f ? 1.0f / alpha : 0.0f;
        bytes.insert(bytes.end(),
                     {srgb_byte(pixel.r * unassociate), srgb_byte(pixel.g * unassociate),
                      srgb_byte(pixel.b * unassociate), srgb_byte(alpha)});
    }
    return bytes;
}

} // namespace

void write_image(const Image& image, const OutputTarget& target, int frame_width, int frame_height,
                 const ImageSettings& settings) {
    const Placement placement{image.region(), frame_width, frame_height};
    if (target.format == ImageFormat::png) {
        const OIIO::ImageSpec header =
            file_header(placement, target, OIIO::TypeDesc::UINT8, settings);
        write_pixels(target, header, OIIO::TypeDesc::UINT8, png_pixels(image).data());
        return;
    }
    const OIIO::TypeDesc stored = target.exr_float ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::HALF;
    const OIIO::ImageSpec header = file_header(placement, target, stored, settings);
    write_pixels(target, header, OIIO::TypeDesc::FLOAT, image.pixels().data());
}

} // namespace krender
