// The reply an image reader sends back: the image's header (windows,
// channels, pixel type, the string attributes and Exif focal length kelmora
// uses) with the pixels asked for, or the one-line reason it refused the
// file. The pixels follow the rest, so that the reader writes them from
// where it decoded them and the parent copies them once.
#ifndef KELMORA_RENDER_IMAGE_IMAGE_WIRE_H
#define KELMORA_RENDER_IMAGE_IMAGE_WIRE_H

#include "common/reply_bytes.h"
#include "image/image_file_info.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace krender {

// The most channels an image may have: more than any colour image holds,
// and as many as a render's layers usually make. A reply may carry one
// more: the alpha channel a plate is given where it has none.
constexpr int most_image_channels = 64;
// The most bytes of pixels one image may decode to: 4 GiB.
constexpr std::uint64_t largest_image_bytes = std::uint64_t{4} << 30;
// How far a window may lie from the origin, in pixels.
constexpr int farthest_window_origin = 1 << 24;
// The longest refusal, attribute value and name a reply may carry, in bytes.
constexpr std::size_t longest_image_refusal = 1024;
constexpr std::size_t longest_attribute_value = 65536;
constexpr std::size_t longest_image_name = 256;
// The most string attributes a reply may carry.
constexpr std::uint32_t most_image_attributes = 1024;

// What a reader is asked for: its argument words.
//   header    the header alone (PNG alpha as stored)
//   plate     a warp's plate: floats over the display window, an alpha channel added
//             where there is none (alpha associated)
//   pixels T  the data window's pixels as type T (uint8, uint16, float; alpha as stored)
//   texture   the data window's pixels in their own type, as a texture system reads them
//   check     the header, once every pixel has decoded
// The file is the last word; "-" for image file bytes on the standard input.
constexpr const char* image_request_words[] = {"header", "plate", "pixels", "texture", "check"};

// The type of the pixel values a reply carries, as OpenImageIO names them.
enum class ValueType : std::uint8_t {
    none, // no pixels
    uint8,
    int8,
    uint16,
    int16,
    uint32,
    int32,
    half,
    float32,
    float64,
};
std::size_t value_bytes(ValueType type);
// OpenImageIO's name for it: "uint8", "half", "float", "double"...
const char* value_type_name(ValueType type);
// False for a name that is not one of them.
bool value_type_named(const std::string& name, ValueType& type);

// Whether every value is finite (integers always are).
bool values_finite(ValueType type, const std::uint8_t* values, std::size_t bytes);

// A block of pixels: width x height of `channels` values each, interleaved,
// rows top to bottom.
struct PixelBlock {
    ValueType type = ValueType::none;
    int width = 0, height = 0, channels = 0;
    std::size_t byte_count() const;
};

ReplyPieces encode_image_reply(const ImageFileInfo& info, const PixelBlock& block,
                               std::vector<std::uint8_t> pixels);
std::vector<std::uint8_t> encode_image_refusal(const std::string& reason);

// What a reply says: a refusal's reason, or a header whose windows are 1 to
// largest_image_side a side within farthest_window_origin of the origin,
// with 1 to most_image_channels + 1 named channels, an alpha channel among them
// or none, and a known pixel type; and a block of pixels (or none) of at
// most largest_image_bytes, its size in range, every value finite, exactly
// the bytes that follow. `pixels` points into the reply's bytes. Throws
// MalformedReply otherwise.
struct ImageReply {
    std::string refusal; // empty for an image
    ImageFileInfo info;
    PixelBlock block;
    const std::uint8_t* pixels = nullptr;
};
ImageReply decode_image_reply(const std::uint8_t* data, std::size_t size);

} // namespace krender

#endif
