#include "driver/skip_existing.h"

#include "shot/frame_path.h"

#include "image/image_reader.h"

#include <filesystem>
#include <system_error>

namespace krender {

bool is_complete_image(const std::string& path) {
    std::error_code error;
    // A frame whose file does not exist needs no OpenImageIO to say so.
    return std::filesystem::is_regular_file(path, error) && image_reads_whole(path);
}

FrameWork frames_to_render(const FrameRange& range, const std::string& out, bool skip_existing) {
    FrameWork work;
    for (int index = 0; index < range.count(); ++index) {
        const bool done =
            skip_existing && is_complete_image(path_for_frame(out, range.frame_at(index)));
        (done ? work.skip : work.render).push_back(index);
    }
    return work;
}

} // namespace krender
