// What the four encoders share: the checks of a layout against what a format
// stores, the size of the rows they are given, the date they write, and the
// one-line message they throw.
#ifndef KELMORA_RENDER_IMAGE_ENCODERS_ENCODER_SUPPORT_H
#define KELMORA_RENDER_IMAGE_ENCODERS_ENCODER_SUPPORT_H

#include "image/file_layout.h"

#include <cstddef>
#include <initializer_list>
#include <string>

namespace krender {

// Throws std::runtime_error("cannot encode FORMAT: why"), on one line.
[[noreturn]] void encoding_failed(const char* format, const std::string& why);

// `text` with its line breaks made spaces and its trailing blanks dropped:
// the libraries end some messages with a newline.
std::string one_line(const std::string& text);

// Throws unless the layout has a size, `pixels` are given, the stored type
// is one of `stored_types`, there are 1 to `most_channels` channels and the
// alpha channel, when there is one, is one of them.
void check_layout(const FileLayout& layout, const void* pixels, const char* format,
                  std::initializer_list<PixelType> stored_types, std::size_t most_channels);

// Any number of channels, for check_layout.
constexpr std::size_t any_channel_count = 1u << 16;

// Throws unless the alpha channel, when there is one, follows the colour
// channels (grey, or R, G and B): the formats that take it there say so by
// position only.
void check_alpha_after_colour(const FileLayout& layout, const char* format);

// Throws for a format that holds no text attributes but was given some: they
// would be lost.
void check_no_text(const FileLayout& layout, const char* format);

// Bytes of one row of pixels as the encoders are given it.
std::size_t given_row_bytes(const FileLayout& layout);

// A layout's date_time, "YYYY:MM:DD hh:mm:ss", in numbers.
struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The layout's date; throws when it is given but not in that form. A layout
// without a date gives all zeros.
DateTime checked_date(const FileLayout& layout, const char* format);

} // namespace krender

#endif
