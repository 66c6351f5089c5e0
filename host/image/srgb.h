// The sRGB transfer function, both ways, on associated RGBA floats: the one
// place where linear light and sRGB-encoded values meet.
#ifndef KELMORA_RENDER_IMAGE_SRGB_H
#define KELMORA_RENDER_IMAGE_SRGB_H

#include <cstddef>

namespace krender {

// Linear light in 0..1 (clamped; NaN gives 0) to its sRGB-encoded value.
float srgb_encoded(float linear);

// An sRGB-encoded value in 0..1 (clamped; NaN gives 0) to linear light.
float srgb_decoded(float encoded);

// Encodes (or decodes) the colour channels of `count` pixels of `channels`
// floats each, the alpha (at `alpha`, or none for -1) taken out of the colour
// first and put back after.
void srgb_encode_pixels(float* pixels, std::size_t count, int channels, int alpha);
void srgb_decode_pixels(float* pixels, std::size_t count, int channels, int alpha);

} // namespace krender

#endif
