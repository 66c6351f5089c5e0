/*
 * Carries out the Python module's lens requests on plain buffers: maps from forward_map or
 * polished_inverse_map, image warps through a WarpMaps map by warp_by_area, and rays bent by the
 * plug-in. bend_directions shares its rays out in chunks of 4096 among the map threads, and each
 * worker builds its own DirectionBender, so no host state, recorder or tally is shared between
 * threads. warp_image always hands the warp an alpha channel.
 */
#include "lens_calls.h"

#include "camera/camera.h"
#include "common/errors.h"
#include "common/region.h"
#include "common/work_sharing.h"
#include "lens_map/forward_map.h"
#include "lens_map/inverse_map.h"
#include "lens_map/lens_probe.h"
#include "lens_map/plate_warp.h"
#include "render/host_state.h"
#include "settings/parameters.h"
#include "settings/settings.h"

#include <string>

namespace kpython {

using namespace krender;

namespace {

// Both sides are widened before multiplying, so a large frame cannot overflow int.
std::size_t pixel_count(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// The camera at the origin looking down -z with y up: world space is camera
// space, so the plug-in's two transforms hand directions on unchanged.
CameraSettings camera_at_origin(const CameraSettings& optics) {
    // Only the pose is replaced; every other field is kept from `optics`.
    CameraSettings camera = optics;
    camera.eye = {0.0f, 0.0f, 0.0f};
    camera.look_at = {0.0f, 0.0f, -1.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    return camera;
}

// One thread's plug-in calls for bend_directions().
class DirectionBender {
  public:
    // The host state points at this object's own tally and recorder, so a copied or moved bender
    // would point at the old ones; the camera and record are borrowed and must outlive it.
    DirectionBender(const LensCall& lens, const Camera& camera, const mi_camera& record)
        : lens_(lens) {
        state_.record.camera = &record;
        state_.camera = &camera;
        state_.tally = &tally_;
        state_.deferred = &recorder_;
        state_.record.org = {0.0f, 0.0f, 0.0f};
    }

    // A ray counts as traced only when the shader returns nonzero and the recorder caught the
    // direction it sent on; otherwise (0, 0, 0) is written. The untraceable flag and recorder are
    // reset first, so one ray's outcome cannot leak into the next.
    bool bend(const float* direction, float* bent) {
        state_.record.dir = {direction[0], direction[1], direction[2]};
        state_.untraceable = false;
        recorder_.clear();
        mi_color colour{};
        const bool traced =
            lens_.shader(&colour, &state_.record, &lens_.params) != 0 && recorder_.recorded();
        const Vec3 answer = traced ? recorder_.direction() : Vec3{0.0f, 0.0f, 0.0f};
        bent[0] = answer.x;
        bent[1] = answer.y;
        bent[2] = answer.z;
        return traced;
    }

  private:
    LensCall lens_;
    DirectionRecorder recorder_;
    RayTally tally_;
    HostState state_;
};

} // namespace

void check_side(int side, const char* what) {
    if (side < 1 || side > largest_image_side) {
        refuse_usage(what, "must be 1 to " + std::to_string(largest_image_side) + " pixels, not " +
                               std::to_string(side));
    }
}

StMap lens_map(const LensCall& lens, const CameraSettings& camera, int width, int height,
               const PlateGeometry& plate, bool inverse) {
    if (inverse) {
        return polished_inverse_map(lens, camera, width, height, 0, &plate).map;
    }
    return forward_map(lens, camera, width, height, 0, plate.field);
}

// Four or more channels are copied unchanged; fewer gain one channel of 1 after each pixel. For
// example a 2 x 1 RGB image r0 g0 b0 r1 g1 b1 becomes r0 g0 b0 1 r1 g1 b1 1 with channels set to
// 4, and a one-channel image becomes two.
std::vector<float> with_alpha(const ImageView& image, int& channels) {
    const std::size_t count = pixel_count(image.width, image.height);
    if (image.channels >= 4) {
        channels = image.channels;
        return {image.values, image.values + count * static_cast<std::size_t>(channels)};
    }
    channels = image.channels + 1;
    const auto colours = static_cast<std::size_t>(image.channels);
    std::vector<float> values;
    values.reserve(count * static_cast<std::size_t>(channels));
    for (std::size_t pixel = 0; pixel < count; ++pixel) {
        const float* first = image.values + pixel * colours;
        values.insert(values.end(), first, first + colours);
        values.push_back(1.0f);
    }
    return values;
}

FloatImage warp_image(const ImageView& image, const LensCall& lens, const CameraSettings& camera,
                      int width, int height, const PlateGeometry& plate, bool unwarp) {
    FloatImage warped;
    // `values` must outlive `source`, which only borrows its data.
    const std::vector<float> values = with_alpha(image, warped.channels);
    const PlateImage source{image.width, image.height, warped.channels, values.data()};
    WarpMaps maps;
    // `maps` is local, so each call builds its map anew and the reference is used only within this
    // call.
    const StMap& map = unwarp ? maps.inverse_for(lens, camera, width, height, 0, plate)
                              : maps.map_for(lens, camera, width, height, 0, plate.field);
    warped.width = map.width;
    warped.height = map.height;
    warped.values = warp_by_area(source, map);
    return warped;
}

void bend_directions(const LensCall& lens, const CameraSettings& camera, float aspect,
                     const float* directions, std::size_t count, float* bent, bool* traced) {
    const Camera identity(camera_at_origin(camera), 1, 1);
    const mi_camera record = lens_record(camera, aspect, 1.0f);
    constexpr std::size_t chunk = 4096;
    // Rounded up: 10000 rays give (10000 + 4095) / 4096 = 3 chunks, the last covering rays 8192 to
    // 9999 once its end is clipped to count; a count of 0 gives no chunks.
    const auto chunks = static_cast<int>((count + chunk - 1) / chunk);
    share_out(chunks, map_threads(0), [&](int first_chunk, int end_chunk) {
        DirectionBender bender(lens, identity, record);
        const std::size_t first = static_cast<std::size_t>(first_chunk) * chunk;
        const std::size_t end = std::min(count, static_cast<std::size_t>(end_chunk) * chunk);
        for (std::size_t ray = first; ray < end; ++ray) {
            traced[ray] = bender.bend(directions + ray * 3, bent + ray * 3);
        }
    });
}

} // namespace kpython
