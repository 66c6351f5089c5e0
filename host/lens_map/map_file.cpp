#include "lens_map/map_file.h"

#include "common/errors.h"
#include "image/output_file.h"

#include "image/file_layout.h"

namespace krender {

const char* map_direction_name(MapDirection direction) {
    return direction == MapDirection::forward ? "forward" : "inverse";
}

namespace {

OutputTarget map_target(const std::string& path) {
    if (format_of_path(path) != ImageFormat::exr) {
        fail(path, "an STMap is written as 32-bit float .exr: name the file *.exr");
    }
    OutputSettings settings;
    settings.depth = ChannelDepth::float32;
    return prepare_output(resolve_output(path, settings));
}

} // namespace

void check_map_path(const std::string& path) {
    map_target(path);
}

namespace {

FileLayout map_header(const StMap& map, MapDirection direction, const OutputTarget& target,
                      const ImageSettings& settings) {
    FileLayout layout;
    layout.width = map.width;
    layout.height = map.height;
    layout.channels = {"R", "G", "B", "A"};
    layout.alpha_channel = 3;
    layout.stored = PixelType::float32;
    layout.linear = true;
    layout.date_time = target.date_time;
    ImageSettings recorded = settings;
    recorded.push_back({"stmap", map_direction_name(direction)});
    record_settings(recorded, layout.text);
    return layout;
}

} // namespace

void write_map_file(const StMap& map, MapDirection direction, const std::string& path,
                    const ImageSettings& settings) {
    const OutputTarget target = map_target(path);
    write_pixels(target, map_header(map, direction, target, settings), map.rgba.data());
}

std::string encode_map(const StMap& map, MapDirection direction, const std::string& name,
                       const ImageSettings& settings) {
    OutputSettings depth;
    depth.depth = ChannelDepth::float32;
    const OutputTarget target = memory_target(name, depth);
    return encode_pixels(target, map_header(map, direction, target, settings), map.rgba.data());
}

} // namespace krender
