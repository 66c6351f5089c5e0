#include "shot/skip_existing.h"

#include "shot/frame_path.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace krender {

namespace {

// Rows read at a time, so that checking a large image needs little memory.
constexpr int rows_per_read = 64;

bool reads_every_row(OIIO::ImageInput& input) {
    const OIIO::ImageSpec& spec = input.spec();
    const auto row_values = static_cast<std::size_t>(spec.width) *
                            static_cast<std::size_t>(spec.nchannels) *
                            static_cast<std::size_t>(std::max(spec.depth, 1));
    std::vector<float> rows(row_values * rows_per_read);
    const int end = spec.y + spec.height;
    for (int y = spec.y; y < end; y += rows_per_read) {
        const int strip_end = std::min(y + rows_per_read, end);
        if (!input.read_scanlines(0, 0, y, strip_end, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT,
                                  rows.data())) {
            return false;
        }
    }
    return true;
}

} // namespace

bool is_complete_image(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    auto input = OIIO::ImageInput::open(path);
    if (!input) {
        // Reading the message clears it: OpenImageIO would otherwise print
        // what no one asked for at exit.
        (void)OIIO::geterror();
        return false;
    }
    const bool read = input->spec().image_pixels() > 0 && reads_every_row(*input);
    // OpenImageIO's TIFF reader reports a strip cut short only here, and
    // says the read succeeded (with zeros for the missing pixels).
    const bool complete = read && input->geterror().empty();
    input->close();
    return complete;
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
