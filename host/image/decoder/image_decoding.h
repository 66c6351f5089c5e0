// The image reader's work (the kelmora-image-reader program): one image
// file decoded through OpenImageIO, its declared size checked against the
// bounds before any pixel is allocated, and the reply for the parent made.
#ifndef KELMORA_RENDER_IMAGE_DECODER_IMAGE_DECODING_H
#define KELMORA_RENDER_IMAGE_DECODER_IMAGE_DECODING_H

#include "common/reply_bytes.h"
#include "image/image_wire.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace krender {

enum class ImageRequest { header, plate, pixels, texture, check };

struct ImageAsk {
    ImageRequest request = ImageRequest::header;
    ValueType given = ValueType::float32; // pixels: the type they are given as
    std::string path;                     // the file; its name for bytes
    // Image file bytes read instead of a file when `from_bytes` (a scene's
    // embedded image); raw BGRA texels when raw_width is not 0.
    bool from_bytes = false;
    std::vector<std::uint8_t> bytes;
    int raw_width = 0, raw_height = 0;
};

// A file its format's reader could not decode; what() is the reader's own
// message, if any.
struct UnreadableImage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The reply. Throws UnreadableImage for a file that does not decode, and
// std::runtime_error with the reason the image is refused
// (without the file's name).
ReplyPieces decoded_reply(const ImageAsk& ask);

// Makes OpenImageIO list its format readers, which every read needs: done
// once in a kept reader before it forks a copy for each file. Starts no
// thread, so the copies may be forked.
void prepare_decoding();

// The words a format is called by in messages: "PNG", "OpenEXR"...; empty
// when the file's format is not known.
std::string format_title(const std::string& path);

} // namespace krender

#endif
