/*
 * Names the directions a map can go, checks that a map path is a float .exr the writer can create,
 * and hands a map's values to the image writer as non-colour RGBA data.
 */
#include "lens_map/map_file.h"

#include "common/errors.h"
#include "image/output_file.h"

#include <utility>

namespace krender {

const char* map_direction_name(MapDirection direction) {
    return direction == MapDirection::forward ? "forward" : "inverse";
}

OutputTarget resolve_map_target(const std::string& path) {
    if (format_of_path(path) != ImageFormat::exr) {
        // fail throws, so a path of another format never reaches resolve_output.
        fail(path, "an STMap is written as 32-bit float .exr: name the file *.exr");
    }
    OutputSettings settings;
    settings.depth = ChannelDepth::float32;
    return resolve_output(path, settings);
}

void check_map_path(const std::string& path) {
    prepare_output(resolve_map_target(path));
}

FloatPixels map_pixels(StMap&& map) {
    FloatPixels pixels;
    pixels.width = map.width;
    pixels.height = map.height;
    pixels.channels = {"R", "G", "B", "A"};
    pixels.alpha_channel = 3;
    // Moved rather than copied; the map's rgba is not to be read afterwards.
    pixels.values = std::move(map.rgba);
    pixels.colour = false;
    return pixels;
}

} // namespace krender
