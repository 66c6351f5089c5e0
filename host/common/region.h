// A rectangle of a frame in pixels, and the largest frame kelmora-render makes.
#ifndef KELMORA_RENDER_COMMON_REGION_H
#define KELMORA_RENDER_COMMON_REGION_H

#include <cstddef>

namespace krender {

// Large enough for posters, small enough that a frame buffer fits in memory.
constexpr int largest_image_side = 16384;

// Pixel bounds in frame coordinates; the ends are exclusive.
struct Region {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    std::size_t pixel_count() const {
        return static_cast<std::size_t>(width()) * static_cast<std::size_t>(height());
    }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool overlaps(const Region& other) const {
        return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
    }
    // Inside a width x height frame whose top-left corner is 0,0.
    bool lies_within(int width, int height) const {
        return x0 >= 0 && y0 >= 0 && x1 <= width && y1 <= height;
    }
};

// A region and the frame it is part of, whose top-left corner is 0,0.
struct Placement {
    Region region;
    int frame_width = 0, frame_height = 0;
};

// Where pixel (x, y) lies in a row-major buffer `width` pixels wide, in
// pixels (x and y are never negative).
inline std::size_t pixel_index(int x, int y, int width) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
}

} // namespace krender

#endif
