/*
 * Encodes and decodes the reply an image reader sends its parent: four start bytes and a kind
 * byte, then either a one-line refusal or a header and a pixel-block description, a four-byte
 * trailer, and last the raw pixel bytes. The encoder writes the fields into one buffer and hands
 * the pixels over as a second piece. The decoder reads the same fields in the same order, checks
 * each count, size and window against the limits in image_wire.h as soon as it is read, and throws
 * MalformedReply at the first that fails.
 */
#include "image/image_wire.h"

#include "common/region.h"

#include <cmath>
#include <cstring>

namespace krender {

namespace {

const char magic[4] = {'K', 'I', 'R', '1'};
const char trailer[4] = {'E', 'N', 'D', '.'};
// The byte after the start bytes; decode_image_reply refuses any other value.
enum ReplyKind : std::uint8_t { image_kind = 0, refusal_kind = 1 };

// One row per ValueType with its OpenImageIO name and the bytes of one value; the three lookups
// below scan it in order, so "float" and "double" are the names of float32 and float64.
const struct {
    ValueType type;
    const char* name;
    std::size_t bytes;
} value_types[] = {
    {ValueType::none, "none", 0},     {ValueType::uint8, "uint8", 1},
    {ValueType::int8, "int8", 1},     {ValueType::uint16, "uint16", 2},
    {ValueType::int16, "int16", 2},   {ValueType::uint32, "uint32", 4},
    {ValueType::int32, "int32", 4},   {ValueType::half, "half", 2},
    {ValueType::float32, "float", 4}, {ValueType::float64, "double", 8},
};

void put_header(ReplyWriter& out, ReplyKind kind) {
    out.put_bytes(magic, sizeof magic);
    out.put(static_cast<std::uint8_t>(kind));
}

// Writes the fields in exactly the order get_info reads them: a field added, removed or moved here
// must change there as well.
void put_info(ReplyWriter& out, const ImageFileInfo& info) {
    out.put_text(info.format);
    for (const int number : {info.x, info.y, info.width, info.height, info.full_x, info.full_y,
                             info.full_width, info.full_height, info.depth}) {
        out.put(static_cast<std::int32_t>(number));
    }
    out.put(static_cast<std::uint8_t>(info.deep ? 1 : 0));
    out.put(static_cast<std::uint32_t>(info.channels.size()));
    for (const std::string& channel : info.channels) {
        out.put_text(channel);
    }
    out.put(static_cast<std::int32_t>(info.alpha_channel));
    out.put_text(info.stored);
    out.put(static_cast<std::uint32_t>(info.attributes.size()));
    for (const TextAttribute& attribute : info.attributes) {
        out.put_text(attribute.name);
        out.put_text(attribute.value);
    }
    out.put(info.exif_focal_35mm);
}

void put_block(ReplyWriter& out, const PixelBlock& block) {
    out.put(static_cast<std::uint8_t>(block.type));
    out.put(static_cast<std::int32_t>(block.width));
    out.put(static_cast<std::int32_t>(block.height));
    out.put(static_cast<std::int32_t>(block.channels));
    out.put(static_cast<std::uint64_t>(block.byte_count()));
}

void check(bool holds, const std::string& what) {
    if (!holds) {
        throw MalformedReply(what);
    }
}

// Inclusive: 1 and largest_image_side pass, 0 and any negative side do not.
bool side_in_range(int side) {
    return side >= 1 && side <= largest_image_side;
}

// Inclusive on both sides: -16777216 and 16777216 pass, 16777217 does not.
bool origin_in_range(int origin) {
    return origin >= -farthest_window_origin && origin <= farthest_window_origin;
}

// Run as soon as the nine numbers are read, before any channel or attribute is decoded, so a
// window with a zero or negative side is refused early.
void check_windows(const ImageFileInfo& info) {
    check(side_in_range(info.width) && side_in_range(info.height), "pixels of a size out of range");
    check(side_in_range(info.full_width) && side_in_range(info.full_height),
          "a frame of a size out of range");
    check(origin_in_range(info.x) && origin_in_range(info.y) && origin_in_range(info.full_x) &&
              origin_in_range(info.full_y),
          "a window far from the origin");
    check(info.depth == 1, "a volume image");
}

std::vector<std::string> get_channels(ReplyReader& in) {
    // Bounded before the loop, so a corrupt count cannot drive a long read: 1 to 65 channels,
    // most_image_channels plus a plate's added alpha.
    const auto count = in.get<std::uint32_t>();
    check(count >= 1 && count <= static_cast<std::uint32_t>(most_image_channels + 1),
          "a channel count out of range");
    std::vector<std::string> channels;
    for (std::uint32_t channel = 0; channel < count; ++channel) {
        channels.push_back(in.get_text(longest_image_name, "a channel name"));
    }
    return channels;
}

std::vector<TextAttribute> get_attributes(ReplyReader& in) {
    const auto count = in.get<std::uint32_t>();
    check(count <= most_image_attributes, "too many attributes");
    std::vector<TextAttribute> attributes;
    for (std::uint32_t index = 0; index < count; ++index) {
        TextAttribute attribute;
        attribute.name = in.get_text(longest_image_name, "an attribute name");
        attribute.value = in.get_text(longest_attribute_value, "an attribute value");
        attributes.push_back(std::move(attribute));
    }
    return attributes;
}

ImageFileInfo get_info(ReplyReader& in) {
    ImageFileInfo info;
    info.format = in.get_text(longest_image_name, "a format name");
    for (int* number : {&info.x, &info.y, &info.width, &info.height, &info.full_x, &info.full_y,
                        &info.full_width, &info.full_height, &info.depth}) {
        *number = in.get<std::int32_t>();
    }
    check_windows(info);
    const auto deep = in.get<std::uint8_t>();
    check(deep <= 1, "a deep flag that is neither");
    info.deep = deep == 1;
    info.channels = get_channels(in);
    // With 4 channels, -1 to 3 pass and 4 fails.
    info.alpha_channel = in.get<std::int32_t>();
    check(info.alpha_channel >= -1 && info.alpha_channel < static_cast<int>(info.channels.size()),
          "an alpha channel that does not exist");
    info.stored = in.get_text(longest_image_name, "a pixel type");
    ValueType stored = ValueType::none;
    // A name value_type_named knows but "none" is refused too, so every decoded header names a
    // real pixel type.
    check(value_type_named(info.stored, stored) && stored != ValueType::none,
          "an unknown pixel type");
    // Derived from the checked type rather than sent.
    info.floating =
        stored == ValueType::half || stored == ValueType::float32 || stored == ValueType::float64;
    info.attributes = get_attributes(in);
    info.exif_focal_35mm = in.get<float>();
    check(std::isfinite(info.exif_focal_35mm), "an infinite focal length");
    return info;
}

PixelBlock get_block(ReplyReader& in) {
    PixelBlock block;
    // The enum runs from 0 to float64 with no gaps, so any byte up to float64 casts to a real
    // ValueType.
    const auto type = in.get<std::uint8_t>();
    check(type <= static_cast<std::uint8_t>(ValueType::float64), "an unknown value type");
    block.type = static_cast<ValueType>(type);
    block.width = in.get<std::int32_t>();
    block.height = in.get<std::int32_t>();
    block.channels = in.get<std::int32_t>();
    const auto bytes = in.get<std::uint64_t>();
    if (block.type == ValueType::none) {
        check(block.width == 0 && block.height == 0 && block.channels == 0 && bytes == 0,
              "a size for no pixels");
        return block;
    }
    check(side_in_range(block.width) && side_in_range(block.height) && block.channels >= 1 &&
              block.channels <= most_image_channels + 1,
          "pixels of a size out of range");
    // Example: 4 by 2 pixels of 3 uint16 channels must declare 4 × 2 × 3 × 2 = 48 bytes.
    check(bytes == block.byte_count(), "a pixel byte count that does not fit their size");
    check(bytes <= largest_image_bytes, "more pixels than an image may have");
    return block;
}

ImageReply decode_image(ReplyReader& in, const std::uint8_t* end) {
    ImageReply reply;
    reply.info = get_info(in);
    reply.block = get_block(in);
    char last[sizeof trailer];
    in.get_bytes(last, sizeof last);
    check(std::memcmp(last, trailer, sizeof trailer) == 0, "no trailer");
    const std::size_t bytes = reply.block.byte_count();
    // Fewer bytes left than the block needs is a truncated reply; more is extra data.
    check(in.left() == bytes, in.left() < bytes ? "cut short" : "bytes after the pixels");
    // Exactly `bytes` remain, so the pixels are the reply's last bytes: a 1000-byte reply with 600
    // bytes of pixels has them from data + 400, inside the caller's buffer.
    reply.pixels = bytes == 0 ? nullptr : end - bytes;
    // One NaN or infinity anywhere refuses the whole image; integer types pass unchecked.
    check(values_finite(reply.block.type, reply.pixels, bytes), "values that are not finite");
    return reply;
}

} // namespace

// Every enumerator is in the table, so only none gives 0.
std::size_t value_bytes(ValueType type) {
    for (const auto& known : value_types) {
        if (known.type == type) {
            return known.bytes;
        }
    }
    return 0;
}

const char* value_type_name(ValueType type) {
    for (const auto& known : value_types) {
        if (known.type == type) {
            return known.name;
        }
    }
    return "none";
}

bool value_type_named(const std::string& name, ValueType& type) {
    for (const auto& known : value_types) {
        if (name == known.name) {
            type = known.type;
            return true;
        }
    }
    return false;
}

namespace {

template <typename Float> bool floats_finite(const std::uint8_t* values, std::size_t bytes) {
    // Copied out value by value since the pixels need not lie on the type's alignment; a trailing
    // partial value is ignored.
    const std::size_t count = bytes / sizeof(Float);
    bool finite = true;
    for (std::size_t index = 0; index < count; ++index) {
        Float value;
        std::memcpy(&value, values + index * sizeof(Float), sizeof value);
        // Infinite or NaN values become NaN here; a sum would carry one on.
        finite &= (value - value) == (value - value);
    }
    return finite;
}

bool halves_finite(const std::uint8_t* values, std::size_t bytes) {
    const std::size_t count = bytes / 2;
    bool finite = true;
    for (std::size_t index = 0; index < count; ++index) {
        std::uint16_t value;
        std::memcpy(&value, values + index * 2, sizeof value);
        // In an IEEE half the exponent bits are 0x7c00; all of them set means infinity or NaN,
        // whatever the sign and mantissa.
        finite &= (value & 0x7c00u) != 0x7c00u;
    }
    return finite;
}

} // namespace

bool values_finite(ValueType type, const std::uint8_t* values, std::size_t bytes) {
    switch (type) {
    case ValueType::half:
        return halves_finite(values, bytes);
    case ValueType::float32:
        return floats_finite<float>(values, bytes);
    case ValueType::float64:
        return floats_finite<double>(values, bytes);
    default:
        return true;
    }
}

std::size_t PixelBlock::byte_count() const {
    // A default block, such as a refusal's, counts 0 bytes.
    if (type == ValueType::none || width < 1 || height < 1 || channels < 1) {
        return 0;
    }
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(channels) * value_bytes(type);
}

ReplyPieces encode_image_reply(const ImageFileInfo& info, const PixelBlock& block,
                               std::vector<std::uint8_t> pixels) {
    ReplyWriter out(false);
    put_header(out, image_kind);
    put_info(out, info);
    put_block(out, block);
    out.put_bytes(trailer, sizeof trailer);
    ReplyPieces pieces;
    pieces.push_back(out.take());
    // Moved in as its own piece after the trailer, where decode_image expects the pixels to be.
    pieces.push_back(std::move(pixels));
    return pieces;
}

std::vector<std::uint8_t> encode_image_refusal(const std::string& reason) {
    ReplyWriter out(false);
    put_header(out, refusal_kind);
    out.put_text(reason);
    out.put_bytes(trailer, sizeof trailer);
    return out.take();
}

ImageReply decode_image_reply(const std::uint8_t* data, std::size_t size) {
    ReplyReader in(data, size);
    char start[sizeof magic];
    in.get_bytes(start, sizeof start);
    // Checked first, so bytes that are not a reply at all fail with this message rather than a
    // later one.
    check(std::memcmp(start, magic, sizeof magic) == 0, "not an image reader's reply");
    const auto kind = in.get<std::uint8_t>();
    if (kind == image_kind) {
        return decode_image(in, data + size);
    }
    check(kind == refusal_kind, "an unknown kind of reply");
    ImageReply reply;
    reply.refusal = in.get_text(longest_image_refusal, "a refusal");
    // An empty or multi-line reason is refused, so an ImageRefused built from it stays one line.
    check(!reply.refusal.empty() && reply.refusal.find('\n') == std::string::npos,
          "a refusal that is not one line");
    char last[sizeof trailer];
    in.get_bytes(last, sizeof last);
    // A refusal must end exactly at its trailer; any byte after it is malformed.
    check(std::memcmp(last, trailer, sizeof trailer) == 0 && in.left() == 0, "no trailer");
    return reply;
}

} // namespace krender
