/*
 * Implements the sRGB curve both ways and applies it to interleaved pixels whose colour holds the
 * alpha multiplied in. Each colour value is divided by the clamped alpha, passed through the
 * curve, then multiplied back by that alpha.
 */
#include "image/srgb.h"

#include <algorithm>
#include <cmath>

namespace krender {

namespace {

float clamped(float value) {
    return std::min(1.0f, value > 0.0f ? value : 0.0f); // NaN goes to 0
}

template <typename Transfer>
void transfer_pixels(float* pixels, std::size_t count, int channels, int alpha, Transfer transfer) {
    for (std::size_t i = 0; i < count; ++i) {
        float* pixel = pixels + i * static_cast<std::size_t>(channels);
        const float coverage = alpha >= 0 ? clamped(pixel[alpha]) : 1.0f;
        // A zero or NaN alpha clamps to 0 and gives a factor of 0, so a fully transparent pixel's
        // colour becomes transfer(0) times 0, that is 0.
        const float unassociate = coverage > 0.0f ? 1.0f / coverage : 0.0f;
        for (int channel = 0; channel < channels; ++channel) {
            if (channel != alpha) {
                pixel[channel] = transfer(pixel[channel] * unassociate) * coverage;
            }
        }
    }
}

} // namespace

float srgb_encoded(float linear) {
    const float value = clamped(linear);
    // The linear segment meets the power curve at 0.0031308, where 12.92 × 0.0031308 ≈ 0.04045,
    // which is the threshold srgb_decoded() uses.
    return value <= 0.0031308f ? 12.92f * value : 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
}

float srgb_decoded(float encoded) {
    const float value = clamped(encoded);
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

void srgb_encode_pixels(float* pixels, std::size_t count, int channels, int alpha) {
    transfer_pixels(pixels, count, channels, alpha, srgb_encoded);
}

void srgb_decode_pixels(float* pixels, std::size_t count, int channels, int alpha) {
    transfer_pixels(pixels, count, channels, alpha, srgb_decoded);
}

} // namespace krender
