/*
 * Decodes images from a path or from bytes with OpenImageIO and answers one request by handing a
 * reply to encode_image_reply. Bytes are either an encoded file or raw blue-green-red-alpha
 * texels, which are first re-encoded as PNG in memory. decoded_reply opens the image, holds its
 * header to fixed bounds (flat, channel count, window sizes and origins, pixel type), then returns
 * the header, a float plate over the display window, the data window's pixels, or the header after
 * every row has been read. Sizes are checked before buffers are allocated, and decoded pixels must
 * be finite. Bounds failures throw std::runtime_error, while reader failures throw
 * UnreadableImage.
 */
#include "image/decoder/image_decoding.h"

#include "common/region.h"
#include "common/text.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace krender {

namespace {

// Rows read at a time when only checking that every row decodes.
constexpr int rows_per_check = 64;

// With no newline, find gives npos and the whole message is kept.
std::string first_line(const std::string& message) {
    return message.substr(0, message.find('\n'));
}

// Used for images that open but fall outside what is read, as opposed to unreadable, which is used
// for failures the reader itself reports.
[[noreturn]] void refuse(const std::string& reason) {
    throw std::runtime_error(reason);
}

[[noreturn]] void unreadable(const std::string& reason) {
    throw UnreadableImage(reason);
}

// Example: 3774873.6 bytes (3.6 MiB) prints as "4 MiB".
std::string mib_text(double bytes) {
    return std::to_string(std::llround(bytes / 1048576.0)) + " MiB";
}

// The extension of the image format the bytes start as, which OpenImageIO
// picks its reader by when it reads from memory.
std::string image_extension(const std::vector<std::uint8_t>& bytes) {
    // Bytes shorter than a signature never match it, so an empty buffer ends up as ".png".
    const auto starts_with = [&](const std::string& start) {
        return bytes.size() >= start.size() &&
               std::equal(start.begin(), start.end(), bytes.begin());
    };
    if (starts_with("\xff\xd8\xff")) {
        return ".jpg";
    }
    if (starts_with("BM")) {
        return ".bmp";
    }
    if (starts_with("GIF8")) {
        return ".gif";
    }
    if (starts_with("II*") || starts_with("MM")) {
        return ".tif";
    }
    // The size check must come first because starts_with("RIFF") only guarantees 4 bytes, and
    // bytes 8 to 12 are read next.
    if (bytes.size() >= 12 && starts_with("RIFF") &&
        std::string(bytes.begin() + 8, bytes.begin() + 12) == "WEBP") {
        return ".webp";
    }
    // Anything unrecognised is named as PNG, PNG itself included.
    return ".png";
}

// Raw texels (blue, green, red, alpha) as the bytes of a PNG file, which is
// then read as any image a scene carries.
std::vector<std::uint8_t> png_of_texels(const ImageAsk& ask) {
    // image_bytes() is width x height x 4 for this spec; for example, 2x3 texels need exactly 24
    // bytes.
    const OIIO::ImageSpec spec(ask.raw_width, ask.raw_height, 4, OIIO::TypeDesc::UINT8);
    OIIO::ImageBuf bgra(spec);
    // A buffer of the wrong size is refused before set_pixels, so it is never read past.
    if (ask.bytes.size() != spec.image_bytes() ||
        !bgra.set_pixels(bgra.roi(), OIIO::TypeDesc::UINT8, ask.bytes.data())) {
        refuse("its texels do not fill a " + std::to_string(ask.raw_width) + "x" +
               std::to_string(ask.raw_height) + " image");
    }
    // Takes source channel 2 (red) first, then green and blue, and keeps alpha last.
    const int rgba_order[4] = {2, 1, 0, 3};
    OIIO::ImageBuf rgba = OIIO::ImageBufAlgo::channels(bgra, 4, rgba_order);
    std::vector<unsigned char> file;
    // The write lands in `file` through the proxy, and the name only selects the PNG writer by its
    // extension.
    OIIO::Filesystem::IOVecOutput output(file);
    rgba.set_write_ioproxy(&output);
    if (!rgba.write("raw-texels.png")) {
        refuse("its texels cannot be made an image: " + first_line(rgba.geterror()));
    }
    return {file.begin(), file.end()};
}

// An open image, with the bytes it is read from when it is not a file.
struct OpenImage {
    // Members are destroyed in reverse order, so input closes before the reader it reads from, and
    // that reader goes before the bytes it points into. Moving the vector keeps its buffer, so
    // returning by value leaves the pointer valid.
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<OIIO::Filesystem::IOMemReader> memory;
    std::unique_ptr<OIIO::ImageInput> input;
};

// PNG alpha as stored (unassociated) when `as_stored`; else associated, as
// OpenImageIO's image buffers and texture system read it.
OpenImage open_image(const ImageAsk& ask, bool as_stored) {
    OpenImage image;
    OIIO::ImageSpec config;
    if (as_stored) {
        config.attribute("oiio:UnassociatedAlpha", 1);
    }
    std::string name = ask.path;
    if (ask.from_bytes) {
        // A non-zero raw_width marks the bytes as raw texels rather than an encoded file.
        image.bytes = ask.raw_width != 0 ? png_of_texels(ask) : ask.bytes;
        image.memory =
            std::make_unique<OIIO::Filesystem::IOMemReader>(image.bytes.data(), image.bytes.size());
        OIIO::Filesystem::IOProxy* proxy = image.memory.get();
        // The attribute holds the address of the proxy pointer, as OpenImageIO reads PTR
        // attributes.
        config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
        // OpenImageIO picks its reader by this name's extension, since the bytes have no real
        // path.
        name = "embedded" + image_extension(image.bytes);
    }
    image.input = OIIO::ImageInput::open(name, &config);
    if (!image.input) {
        unreadable(first_line(OIIO::geterror()));
    }
    return image;
}

bool side_fits(int side) {
    return side >= 1 && side <= largest_image_side;
}

std::string size_text(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

void check_window(int width, int height, int x, int y, const char* window) {
    if (width < 1 || height < 1) {
        refuse(std::string("its ") + window + " holds no pixels");
    }
    if (!side_fits(width) || !side_fits(height)) {
        refuse(std::string("its ") + window + " is " + size_text(width, height) +
               " pixels, more than the " + std::to_string(largest_image_side) +
               " a side kelmora-render reads");
    }
    // Widened before abs so that the most negative int does not overflow.
    if (std::abs(static_cast<long long>(x)) > farthest_window_origin ||
        std::abs(static_cast<long long>(y)) > farthest_window_origin) {
        refuse(std::string("its ") + window + " lies " + std::to_string(x) + "," +
               std::to_string(y) + " pixels from the origin, farther than kelmora-render reads");
    }
}

ValueType value_type_of(OIIO::TypeDesc type) {
    ValueType known = ValueType::none;
    // Aggregate types such as vectors, and names value_type_named does not know, both give none.
    if (type.aggregate != OIIO::TypeDesc::SCALAR || !value_type_named(type.c_str(), known)) {
        return ValueType::none;
    }
    return known;
}

// The bounds every image is held to, from what its header declares.
void check_header(const OIIO::ImageSpec& spec, ImageRequest request) {
    if (spec.depth != 1) {
        refuse("a volume image (" + std::to_string(spec.depth) +
               " deep); kelmora-render reads flat images");
    }
    // Deep images pass only for a header request, so their header can still be reported.
    if (spec.deep && request != ImageRequest::header) {
        refuse("a deep image has no one colour per pixel; flatten it first "
               "(oiiotool --flatten)");
    }
    if (spec.nchannels < 1) {
        refuse("the image has no channels");
    }
    if (spec.nchannels > most_image_channels) {
        refuse("the image has " + std::to_string(spec.nchannels) + " channels, more than the " +
               std::to_string(most_image_channels) + " kelmora-render reads");
    }
    check_window(spec.width, spec.height, spec.x, spec.y, "data window");
    // This is checked after with_display_window, so a reader that sets no display window passes
    // with the data window's values.
    check_window(spec.full_width, spec.full_height, spec.full_x, spec.full_y, "display window");
    if (value_type_of(spec.format) == ValueType::none) {
        refuse(std::string("its pixels are of type ") + spec.format.c_str() +
               ", which kelmora-render does not read");
    }
}

void check_bytes(double bytes) {
    // Done in double, so sizes far beyond the limit compare without overflowing.
    if (bytes > static_cast<double>(largest_image_bytes)) {
        refuse("decoding it takes " + mib_text(bytes) + ", more than the " +
               mib_text(static_cast<double>(largest_image_bytes)) + " allowed");
    }
}

// A display window of 0 (a reader that sets none) is the data window.
OIIO::ImageSpec with_display_window(OIIO::ImageSpec spec) {
    if (spec.full_width <= 0 || spec.full_height <= 0) {
        spec.full_x = spec.x;
        spec.full_y = spec.y;
        spec.full_width = spec.width;
        spec.full_height = spec.height;
    }
    return spec;
}

std::string clipped(const std::string& text, std::size_t longest) {
    return text.size() <= longest ? text : text.substr(0, longest);
}

std::vector<TextAttribute> string_attributes(const OIIO::ImageSpec& header) {
    std::vector<TextAttribute> found;
    for (const OIIO::ParamValue& attribute : header.extra_attribs) {
        const std::string name = attribute.name().string();
        // Only string attributes with short enough names are kept, and once most_image_attributes
        // are found every later one is skipped.
        if (attribute.type() != OIIO::TypeString || name.size() > longest_image_name ||
            found.size() >= most_image_attributes) {
            continue;
        }
        found.push_back({name, clipped(attribute.get_string(), longest_attribute_value)});
    }
    return found;
}

ImageFileInfo info_of(const OIIO::ImageSpec& header, const std::string& format) {
    ImageFileInfo info;
    info.format = clipped(format, longest_image_name);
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
    for (const std::string& channel : header.channelnames) {
        info.channels.push_back(clipped(channel, longest_image_name));
    }
    // Pads with empty names when the header names fewer channels than it has, and drops any extra
    // names.
    info.channels.resize(static_cast<std::size_t>(header.nchannels));
    info.alpha_channel = header.alpha_channel < header.nchannels ? header.alpha_channel : -1;
    info.stored = value_type_name(value_type_of(header.format));
    info.floating = header.format.is_floating_point();
    info.attributes = string_attributes(header);
    const float focal = header.get_float_attribute("Exif:FocalLengthIn35mmFilm", 0.0f);
    // A non-finite focal length is recorded as 0, the same as one that is absent.
    info.exif_focal_35mm = std::isfinite(focal) ? focal : 0.0f;
    return info;
}

std::size_t count_of(int width, int height, int channels) {
    // Multiplied in size_t so that large sides do not overflow int.
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(channels);
}

// The pixels read, with the error a reader reports only after it (a TIFF
// strip cut short reads as zeros, and says so only there).
void check_read(OIIO::ImageInput& input, bool read) {
    // Read even when read_image succeeded, since an error reported here still fails the read.
    const std::string error = input.geterror();
    if (!read || !error.empty()) {
        unreadable(first_line(error));
    }
}

std::vector<std::uint8_t> data_window_pixels(OIIO::ImageInput& input, ValueType type) {
    const OIIO::ImageSpec& spec = input.spec();
    std::vector<std::uint8_t> pixels(count_of(spec.width, spec.height, spec.nchannels) *
                                     value_bytes(type));
    // OpenImageIO converts the stored values to `type` as it reads them.
    const bool read = input.read_image(0, 0, 0, spec.nchannels,
                                       OIIO::TypeDesc(value_type_name(type)), pixels.data());
    check_read(input, read);
    return pixels;
}

void check_finite(ValueType type, const std::vector<std::uint8_t>& pixels) {
    if (!values_finite(type, pixels.data(), pixels.size())) {
        refuse("the image holds NaN or infinite values, which kelmora-render does not read");
    }
}

// The data window read as floats into `plate`, a display window of
// `out_channels` a pixel, where the two windows overlap.
void place_data_window(OIIO::ImageInput& input, const OIIO::ImageSpec& spec, int out_channels,
                       float* plate) {
    const auto in_stride = static_cast<std::size_t>(spec.nchannels);
    const auto out_stride = static_cast<std::size_t>(out_channels);
    if (spec.x == spec.full_x && spec.y == spec.full_y && spec.width == spec.full_width &&
        spec.height == spec.full_height) {
        // The common case: read straight into place, a pixel's channels
        // `out_channels` floats apart.
        const bool read = input.read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, plate,
                                           static_cast<OIIO::stride_t>(out_stride * sizeof(float)));
        check_read(input, read);
        return;
    }
    // Otherwise the whole data window is read, and only the overlap is copied. Plate pixels with
    // no data keep the zeros the vector starts with.
    const std::vector<std::uint8_t> read = data_window_pixels(input, ValueType::float32);
    // Pixels outside the display window are held to the same rule.
    check_finite(ValueType::float32, read);
    const auto* in = reinterpret_cast<const float*>(read.data());
    // Example: a data window at x 10, 100 wide, over a display window at 0, 64 wide, copies x 10
    // to 63.
    const int x0 = std::max(spec.x, spec.full_x),
              x1 = std::min(spec.x + spec.width, spec.full_x + spec.full_width);
    const int y0 = std::max(spec.y, spec.full_y),
              y1 = std::min(spec.y + spec.height, spec.full_y + spec.full_height);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // Pixels are counted from each window's own origin, since the two windows may start at
            // different coordinates.
            const float* from = in + count_of(y - spec.y, spec.width, 1) * in_stride +
                                static_cast<std::size_t>(x - spec.x) * in_stride;
            float* to = plate + count_of(y - spec.full_y, spec.full_width, 1) * out_stride +
                        static_cast<std::size_t>(x - spec.full_x) * out_stride;
            std::memcpy(to, from, sizeof(float) * in_stride);
        }
    }
}

// The plate: floats over the display window, 0 where there are no pixels,
// with an alpha channel of 1 added where the image has none.
ReplyPieces plate_reply(OIIO::ImageInput& input, const std::string& format) {
    const OIIO::ImageSpec spec = with_display_window(input.spec());
    const int channels = spec.nchannels;
    // An alpha index that is absent or out of range counts as no alpha; for example, 3-channel RGB
    // becomes a 4-channel plate.
    const bool add_alpha = spec.alpha_channel < 0 || spec.alpha_channel >= channels;
    const int out_channels = channels + (add_alpha ? 1 : 0);
    // Counts both the data-window read and the plate at 4 bytes a float. Example: a 1000x1000 RGB
    // image takes 4 x (3,000,000 + 4,000,000) = 28,000,000 bytes, about 27 MiB.
    check_bytes(4.0 *
                static_cast<double>(count_of(spec.width, spec.height, channels) +
                                    count_of(spec.full_width, spec.full_height, out_channels)));
    std::vector<std::uint8_t> plate(count_of(spec.full_width, spec.full_height, out_channels) *
                                    sizeof(float));
    auto* out = reinterpret_cast<float*>(plate.data());
    place_data_window(input, spec, out_channels, out);
    ImageFileInfo info = info_of(spec, format);
    if (add_alpha) {
        const std::size_t count = count_of(spec.full_width, spec.full_height, 1);
        // Alpha is set on every display pixel, so pixels with no data become zero colour with
        // alpha 1.
        for (std::size_t pixel = 0; pixel < count; ++pixel) {
            out[pixel * static_cast<std::size_t>(out_channels) +
                static_cast<std::size_t>(channels)] = 1.0f;
        }
        info.channels.push_back("A");
        info.alpha_channel = channels;
    }
    // The whole plate is checked, added alpha included, and the non-overlap path has already
    // checked the data window.
    check_finite(ValueType::float32, plate);
    const PixelBlock block{ValueType::float32, spec.full_width, spec.full_height, out_channels};
    return encode_image_reply(info, block, std::move(plate));
}

// The data window's pixels as `type`.
ReplyPieces pixels_reply(OIIO::ImageInput& input, const std::string& format, ValueType type) {
    const OIIO::ImageSpec& spec = input.spec();
    // Covers the data window only, with no display-window padding or added alpha.
    check_bytes(static_cast<double>(count_of(spec.width, spec.height, spec.nchannels)) *
                static_cast<double>(value_bytes(type)));
    std::vector<std::uint8_t> pixels = data_window_pixels(input, type);
    check_finite(type, pixels);
    const PixelBlock block{type, spec.width, spec.height, spec.nchannels};
    return encode_image_reply(info_of(spec, format), block, std::move(pixels));
}

bool reads_every_row(OIIO::ImageInput& input) {
    const OIIO::ImageSpec& spec = input.spec();
    // Sized for one full strip; the last, shorter strip reuses the start of the buffer.
    std::vector<float> rows(count_of(spec.width, rows_per_check, spec.nchannels));
    const int end = spec.y + spec.height;
    for (int y = spec.y; y < end; y += rows_per_check) {
        // Example: 150 rows from y 0 are read as 0–64, 64–128 and 128–150.
        const int strip_end = std::min(y + rows_per_check, end);
        if (!input.read_scanlines(0, 0, y, strip_end, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT,
                                  rows.data())) {
            return false;
        }
    }
    // A pending error fails the check even when every read returned true.
    return input.geterror().empty();
}

ReplyPieces header_reply(const OIIO::ImageSpec& spec, const std::string& format) {
    return encode_image_reply(info_of(spec, format), PixelBlock{}, {});
}

// OpenImageIO's name for the format a file's extension says it is ("png"
// for .png); empty for an extension no format has. From its list of
// formats, "tiff:tif,tiff;png:png;...".
std::string format_of_extension(const std::string& path) {
    // The extension is lowercased and taken without the dot, matching the lowercase list.
    const std::string extension = ascii_lower(OIIO::Filesystem::extension(path, false));
    const std::string formats = OIIO::get_string_attribute("extension_list");
    std::size_t start = 0;
    while (!extension.empty() && start < formats.size()) {
        const std::size_t end = std::min(formats.find(';', start), formats.size());
        const std::string entry = formats.substr(start, end - start);
        const std::size_t colon = entry.find(':');
        // Wrapping in commas makes only whole extensions match: "tif" finds ",tif," in
        // ",tif,tiff," but "ti" finds nothing.
        const std::string extensions = "," + entry.substr(colon + 1) + ",";
        // An entry with no colon is skipped.
        if (colon != std::string::npos &&
            extensions.find("," + extension + ",") != std::string::npos) {
            return entry.substr(0, colon);
        }
        start = end + 1;
    }
    return "";
}

} // namespace

void prepare_decoding() {
    // Asks for the same attribute that format_of_extension reads later; the result is discarded.
    OIIO::get_string_attribute("extension_list");
}

std::string format_title(const std::string& path) {
    static const struct {
        const char* name;
        const char* title;
    } titles[] = {{"png", "PNG"},
                  {"openexr", "OpenEXR"},
                  {"tiff", "TIFF"},
                  {"jpeg", "JPEG"},
                  {"jpeg2000", "JPEG 2000"},
                  {"webp", "WebP"},
                  {"heif", "HEIF"},
                  {"raw", "camera raw"},
                  {"targa", "Targa"},
                  {"softimage", "Softimage PIC"},
                  {"zfile", "Zfile"},
                  {"cineon", "Cineon"}};
    const std::string name = format_of_extension(path);
    // An extension that no format claims has no title.
    if (name.empty()) {
        return "";
    }
    for (const auto& known : titles) {
        if (name == known.name) {
            return known.title;
        }
    }
    // A format with no listed title is shown by its name in upper case.
    return ascii_upper(name);
}

ReplyPieces decoded_reply(const ImageAsk& ask) {
    // Header and pixel requests see alpha as stored, while plate, texture and check requests see
    // it associated.
    const bool as_stored =
        ask.request == ImageRequest::header || ask.request == ImageRequest::pixels;
    const OpenImage image = open_image(ask, as_stored);
    OIIO::ImageInput& input = *image.input;
    const std::string format = input.format_name();
    // Every request is held to the header bounds before any pixel is read.
    check_header(with_display_window(input.spec()), ask.request);
    switch (ask.request) {
    case ImageRequest::header:
        return header_reply(with_display_window(input.spec()), format);
    case ImageRequest::plate:
        return plate_reply(input, format);
    case ImageRequest::pixels:
        return pixels_reply(input, format, ask.given);
    case ImageRequest::texture:
        // A texture keeps the file's own stored type.
        return pixels_reply(input, format, value_type_of(input.spec().format));
    case ImageRequest::check:
        if (!reads_every_row(input)) {
            unreadable(first_line(input.geterror()));
        }
        // A check replies with the header once every row has decoded.
        return header_reply(with_display_window(input.spec()), format);
    }
    // Reached only for a request value outside the cases above.
    refuse("an unknown request");
}

} // namespace krender
