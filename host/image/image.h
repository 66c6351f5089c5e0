// The pixels rendered for a rectangle of the frame.
#ifndef KELMORA_RENDER_IMAGE_IMAGE_H
#define KELMORA_RENDER_IMAGE_IMAGE_H

#include "common/region.h"
#include "host_api.h"

#include <cstddef>
#include <string>
#include <vector>

namespace krender {

// Linear RGBA with associated alpha, rows top to bottom.
class Image {
  public:
    explicit Image(Region region)
        : region_(region), pixels_(region.pixel_count(), mi_color{0.0f, 0.0f, 0.0f, 0.0f}) {}

    const Region& region() const { return region_; }

    // Addressed by frame coordinates, which must lie inside the region.
    mi_color& at(int x, int y) { return pixels_[index(x, y)]; }
    const mi_color& at(int x, int y) const { return pixels_[index(x, y)]; }

    const std::vector<mi_color>& pixels() const { return pixels_; }

  private:
    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y - region_.y0) *
                   static_cast<std::size_t>(region_.width()) +
               static_cast<std::size_t>(x - region_.x0);
    }

    Region region_;
    std::vector<mi_color> pixels_;
};

// Float pixels of any channels, interleaved, rows top to bottom: a warped
// image, a lens map.
struct FloatPixels {
    int width = 0, height = 0;
    std::vector<std::string> channels;
    int alpha_channel = -1;
    std::vector<float> values;
    bool linear = true; // linear light, or sRGB-encoded values
    bool colour = true; // colour with alpha; false: data, such as an STMap
};

} // namespace krender

#endif
