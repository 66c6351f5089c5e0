// Fuzzes the parent's reading of an image reader's reply: any bytes must be
// turned down as MalformedReply, or give a one-line refusal, or give a
// header and pixels the renderer can use (windows and channels in range, an
// alpha channel that exists, exactly the pixel bytes that follow, every
// value finite), which then encode to the same bytes.
#include "common/region.h"
#include "fuzz_check.h"
#include "image/image_wire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace krender;

bool side_usable(int side) {
    return side >= 1 && side <= largest_image_side;
}

void check_info(const ImageFileInfo& info) {
    CHECK(side_usable(info.width) && side_usable(info.height));
    CHECK(side_usable(info.full_width) && side_usable(info.full_height));
    CHECK(info.depth == 1);
    const int channels = static_cast<int>(info.channels.size());
    CHECK(channels >= 1 && channels <= most_image_channels + 1);
    CHECK(info.alpha_channel >= -1 && info.alpha_channel < channels);
    ValueType stored = ValueType::none;
    CHECK(value_type_named(info.stored, stored) && stored != ValueType::none);
}

void check_pixels(const ImageReply& reply, const std::uint8_t* data, std::size_t size) {
    const PixelBlock& block = reply.block;
    const std::size_t bytes = block.byte_count();
    CHECK(bytes <= largest_image_bytes && bytes <= size);
    if (block.type == ValueType::none) {
        CHECK(bytes == 0 && reply.pixels == nullptr);
        return;
    }
    CHECK(side_usable(block.width) && side_usable(block.height));
    CHECK(block.channels >= 1 && block.channels <= most_image_channels + 1);
    CHECK(reply.pixels == data + size - bytes);
    CHECK(values_finite(block.type, reply.pixels, bytes));
}

std::vector<std::uint8_t> encoded_again(const ImageReply& reply) {
    if (!reply.refusal.empty()) {
        return encode_image_refusal(reply.refusal);
    }
    const std::size_t bytes = reply.block.byte_count();
    std::vector<std::uint8_t> pixels(reply.pixels, reply.pixels + bytes);
    const ReplyPieces pieces = encode_image_reply(reply.info, reply.block, std::move(pixels));
    std::vector<std::uint8_t> joined;
    for (const std::vector<std::uint8_t>& piece : pieces) {
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    return joined;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ImageReply reply;
    try {
        reply = decode_image_reply(data, size);
    } catch (const MalformedReply&) {
        return 0;
    }
    if (!reply.refusal.empty()) {
        CHECK(reply.refusal.find('\n') == std::string::npos);
    } else {
        check_info(reply.info);
        check_pixels(reply, data, size);
    }
    const std::vector<std::uint8_t> again = encoded_again(reply);
    CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
    return 0;
}
