#include "image/module/image_files.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace krender {

std::string first_line(const std::string& message) {
    return message.substr(0, message.find('\n'));
}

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

// PNGs are read with unassociated alpha, as stored, so that a file read and
// written again keeps its values.
std::unique_ptr<OIIO::ImageInput> open_as_stored(const std::string& path, std::string& reason) {
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto input = OIIO::ImageInput::open(path, &config);
    if (!input) {
        reason = first_line(OIIO::geterror());
    }
    return input;
}

std::vector<TextAttribute> string_attributes(const OIIO::ImageSpec& header) {
    std::vector<TextAttribute> found;
    for (const OIIO::ParamValue& attribute : header.extra_attribs) {
        if (attribute.type() == OIIO::TypeString) {
            found.push_back({attribute.name().string(), attribute.get_string()});
        }
    }
    return found;
}

// As the encoders are given them: the stored type for integers, floats
// for half and float.
OIIO::TypeDesc given_type(PixelType stored) {
    switch (stored) {
    case PixelType::uint8:
        return OIIO::TypeDesc::UINT8;
    case PixelType::uint16:
        return OIIO::TypeDesc::UINT16;
    case PixelType::half:
    case PixelType::float32:
        return OIIO::TypeDesc::FLOAT;
    }
    return OIIO::TypeDesc::FLOAT;
}

// What the header says, in the module's plain terms.
ImageFileInfo info_of(const OIIO::ImageSpec& header, const std::string& format) {
    ImageFileInfo info;
    info.format = format;
    info.x = header.x;
    info.y = header.y;
    info.width = header.width;
    info.height = header.height;
    info.full_x = header.full_x;
    info.full_y = header.full_y;
    info.full_width = header.full_width;
    info.full_height = header.full_height;
    info.depth = header.depth;
    info.deep = header.deep;
    info.channels = header.channelnames;
    info.alpha_channel = header.alpha_channel;
    info.stored = header.format.c_str();
    info.floating = header.format.is_floating_point();
    info.attributes = string_attributes(header);
    info.exif_focal_35mm = header.get_float_attribute("Exif:FocalLengthIn35mmFilm", 0.0f);
    return info;
}

} // namespace

bool read_file_info(const std::string& path, ImageFileInfo& info, std::string& reason) {
    const auto input = open_as_stored(path, reason);
    if (!input) {
        return false;
    }
    info = info_of(input->spec(), input->format_name());
    return true;
}

bool read_given_pixels(const std::string& path, PixelType stored, void* first,
                       std::ptrdiff_t row_bytes, std::string& reason) {
    const auto input = open_as_stored(path, reason);
    if (!input) {
        return false;
    }
    const int channels = input->spec().nchannels;
    if (!input->read_image(0, 0, 0, channels, given_type(stored), first, OIIO::AutoStride,
                           static_cast<OIIO::stride_t>(row_bytes))) {
        reason = first_line(input->geterror());
        return false;
    }
    return true;
}

bool decodes_whole(const std::string& path) {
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

} // namespace krender
