/*
 * Shared checks that the encoders run on a layout before their libraries see it; each failure goes
 * through encoding_failed, which throws a one-line std::runtime_error starting "cannot encode
 * FORMAT: ". check_layout comes first, then the format's own checks such as
 * check_alpha_after_colour, check_no_text and checked_date. given_row_bytes sizes the rows from
 * given_bytes.
 */
#include "image/encoders/encoder_support.h"

#include <algorithm>
#include <stdexcept>

namespace krender {

// Half values are given as floats, so half counts 4 bytes like float32; a value outside the enum
// gives 0.
std::size_t given_bytes(PixelType stored) {
    switch (stored) {
    case PixelType::uint8:
        return 1;
    case PixelType::uint16:
        return 2;
    case PixelType::half:
    case PixelType::float32:
        return sizeof(float);
    }
    return 0;
}

void encoding_failed(const char* format, const std::string& why) {
    // Going through one_line keeps a library message ending in a newline on one line.
    throw std::runtime_error(one_line(std::string("cannot encode ") + format + ": " + why));
}

std::string one_line(const std::string& text) {
    std::string line = text;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    const std::size_t last_shown = line.find_last_not_of(" \t");
    // Trailing spaces and tabs are cut after line breaks become spaces, so "bad header\n" becomes
    // "bad header" and text that is all blanks becomes empty.
    line.erase(last_shown == std::string::npos ? 0 : last_shown + 1);
    return line;
}

namespace {

bool is_one_of(PixelType stored, std::initializer_list<PixelType> stored_types) {
    return std::find(stored_types.begin(), stored_types.end(), stored) != stored_types.end();
}

} // namespace

void check_layout(const FileLayout& layout, const void* pixels, const char* format,
                  std::initializer_list<PixelType> stored_types, std::size_t most_channels) {
    // The checks run in this order, and the first one that fails throws.
    if (layout.width <= 0 || layout.height <= 0) {
        encoding_failed(format, "the image is " + std::to_string(layout.width) + "x" +
                                    std::to_string(layout.height) + " pixels");
    }
    if (pixels == nullptr) {
        encoding_failed(format, "no pixels were given");
    }
    if (!is_one_of(layout.stored, stored_types)) {
        encoding_failed(format, "the format does not store this pixel type");
    }
    const std::size_t channel_count = layout.channels.size();
    if (channel_count == 0) {
        encoding_failed(format, "no channels");
    }
    if (channel_count > most_channels) {
        encoding_failed(format, std::to_string(channel_count) + " channels: it takes 1 to " +
                                    std::to_string(most_channels));
    }
    // -1 means no alpha; with 4 channels the values -1 to 3 are accepted.
    const bool alpha_known =
        layout.alpha_channel >= -1 && layout.alpha_channel < static_cast<int>(channel_count);
    if (!alpha_known) {
        encoding_failed(format, "alpha channel " + std::to_string(layout.alpha_channel) +
                                    " is not one of the channels");
    }
}

void check_alpha_after_colour(const FileLayout& layout, const char* format) {
    // With three or more channels the first three are colour, otherwise only channel 0 is. With 4
    // channels alpha 3 passes and 0 fails; with 2 channels alpha 1 passes and 0 fails.
    const int colour_channels = layout.channels.size() >= 3 ? 3 : 1;
    if (layout.alpha_channel >= 0 && layout.alpha_channel < colour_channels) {
        encoding_failed(format, "alpha channel " + std::to_string(layout.alpha_channel) +
                                    " is one of the colour channels");
    }
}

void check_no_text(const FileLayout& layout, const char* format) {
    if (!layout.text.empty()) {
        // Only the first attribute's name is given in the message.
        encoding_failed(format, "the format holds no text attributes (" + layout.text.front().name +
                                    " was given)");
    }
}

std::size_t given_row_bytes(const FileLayout& layout) {
    // Width times channels times given bytes: 100 pixels of RGBA half gives 100 * 4 * 4 = 1600
    // bytes.
    return static_cast<std::size_t>(layout.width) * layout.channels.size() *
           given_bytes(layout.stored);
}

namespace {

// "YYYY:MM:DD hh:mm:ss": a digit where the pattern has 'd'.
const char date_pattern[] = "dddd:dd:dd dd:dd:dd";

bool has_date_form(const std::string& text) {
    // The text must be exactly 19 characters, the pattern's length without its NUL.
    if (text.size() != sizeof(date_pattern) - 1) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' position needs a digit; any other position must hold the same separator as the
        // pattern.
        if (date_pattern[i] == 'd' ? !digit : text[i] != date_pattern[i]) {
            return false;
        }
    }
    return true;
}

// std::stoi cannot fail here, because has_date_form has checked that these characters are digits.
int number_at(const std::string& text, std::size_t first, std::size_t digits) {
    return std::stoi(text.substr(first, digits));
}

bool within(int value, int lowest, int highest) {
    return value >= lowest && value <= highest;
}

bool is_valid(const DateTime& date) {
    // The day may be up to 31 in any month and the second up to 60.
    return within(date.month, 1, 12) && within(date.day, 1, 31) && within(date.hour, 0, 23) &&
           within(date.minute, 0, 59) && within(date.second, 0, 60);
}

} // namespace

DateTime checked_date(const FileLayout& layout, const char* format) {
    DateTime date;
    const std::string& text = layout.date_time;
    // No date is not an error: the DateTime stays all zeros.
    if (text.empty()) {
        return date;
    }
    if (has_date_form(text)) {
        date = {number_at(text, 0, 4),  number_at(text, 5, 2),  number_at(text, 8, 2),
                number_at(text, 11, 2), number_at(text, 14, 2), number_at(text, 17, 2)};
    }
    // A text not in the form is never parsed; a well-formed text with a field out of range, such
    // as month 13, throws here too.
    if (!has_date_form(text) || !is_valid(date)) {
        encoding_failed(format, "the date '" + text + "' is not YYYY:MM:DD hh:mm:ss");
    }
    return date;
}

} // namespace krender
