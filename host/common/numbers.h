// Reading numbers from text: command-line values and image attributes.
#ifndef KELMORA_RENDER_COMMON_NUMBERS_H
#define KELMORA_RENDER_COMMON_NUMBERS_H

#include <cstddef>
#include <string>

namespace krender {

// The whole text must be one number (strtof's syntax, so "inf" and "nan" too).
bool parse_float(const std::string& text, float& value);

// The whole text must be one whole number within [low, high].
bool parse_whole(const std::string& text, long low, long high, long& value);

// The whole text must be exactly `count` such numbers, each followed by
// `separator` but the last.
bool parse_wholes(const std::string& text, const char* separator, std::size_t count, long low,
                  long high, long* values);

} // namespace krender

#endif
