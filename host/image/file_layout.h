// What an image file this renderer writes holds besides its pixels, in the
// terms the encoders (image/encoders/) write it: one plain description for
// every format, so that a header is decided in one place and written by each
// format's own library.
#ifndef KELMORA_RENDER_IMAGE_FILE_LAYOUT_H
#define KELMORA_RENDER_IMAGE_FILE_LAYOUT_H

#include <cstddef>
#include <string>
#include <vector>

namespace krender {

// How each channel value is stored in the file.
enum class PixelType { uint8, uint16, half, float32 };

// Bytes of one channel value as the encoders are given it: the stored type
// for the integer types, a float for half and float (defined with the
// encoders).
std::size_t given_bytes(PixelType stored);

// A string attribute: a PNG tEXt chunk, an EXR string attribute. TIFF and
// JPEG files hold none.
struct TextAttribute {
    std::string name, value;
};

struct FileLayout {
    int width = 0, height = 0;         // of the pixels stored
    std::vector<std::string> channels; // their names, in the order stored
    int alpha_channel = -1;            // its index in `channels`; -1 for none
    PixelType stored = PixelType::uint8;
    // Where the pixels lie in their frame (an EXR's data window inside its
    // display window, a PNG's oFFs of 0,0); a full size of 0 is the pixels'.
    int x = 0, y = 0;
    int full_width = 0, full_height = 0;
    // sRGB-encoded values with unassociated alpha (PNG, integer TIFF, JPEG),
    // or linear light with associated alpha (EXR, float TIFF).
    bool linear = false;
    // When the file says it was made, "YYYY:MM:DD hh:mm:ss" in UTC: a PNG's
    // tIME, an EXR's capDate (with a utcOffset of 0), a TIFF's DateTime, a
    // JPEG's Exif DateTime. Empty for none (an EXR then holds an empty
    // capDate, a TIFF an empty DateTime).
    std::string date_time;
    int jpeg_quality = 0; // 1 to 100; 0 for the usual 98 (OpenImageIO's default)
    bool zip = true;      // EXR and TIFF: deflate compression
    // In the order written; a PNG's tEXt chunks, an EXR's string attributes.
    std::vector<TextAttribute> text;

    int shown_width() const { return full_width > 0 ? full_width : width; }
    int shown_height() const { return full_height > 0 ? full_height : height; }
};

} // namespace krender

#endif
