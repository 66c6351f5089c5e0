// What a render counts as it goes, for its summary line.
#ifndef KELMORA_RENDER_RENDER_RAY_TALLY_H
#define KELMORA_RENDER_RENDER_RAY_TALLY_H

#include <cstdint>

namespace krender {

struct RayTally {
    std::uint64_t rays_cast = 0;   // every query sent to Embree
    std::uint64_t eye_samples = 0; // eye rays started by the renderer
    std::uint64_t blacked_out = 0; // eye rays the lens returned with no colour
    std::uint64_t untraceable = 0; // eye rays whose origin or direction could not be traced

    RayTally& operator+=(const RayTally& other) {
        rays_cast += other.rays_cast;
        eye_samples += other.eye_samples;
        blacked_out += other.blacked_out;
        untraceable += other.untraceable;
        return *this;
    }
};

} // namespace krender

#endif
