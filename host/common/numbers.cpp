/*
 * Parses numbers from text with the C library's strto* functions, accepting a value only when the
 * whole text was consumed; parse_wholes splits the text first and checks each piece with
 * parse_whole.
 */
#include "common/numbers.h"

#include "common/text.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace krender {

bool parse_float(const std::string& text, float& value) {
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    // strtof stops at the first character it cannot use, so comparing `end` with the text's end
    // rejects trailing characters; the emptiness test rejects "", where nothing is consumed.
    return !text.empty() && end == text.c_str() + text.size();
}

bool parse_whole(const std::string& text, long low, long high, long& value) {
    char* end = nullptr;
    // strtol sets errno only on overflow, so it is cleared first to tell ERANGE from a stale
    // value.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && end == text.c_str() + text.size() && errno != ERANGE && value >= low &&
           value <= high;
}

bool parse_wholes(const std::string& text, const char* separator, std::size_t count, long low,
                  long high, long* values) {
    const std::vector<std::string> parts = split_text(text, separator);
    // A wrong piece count fails before any parsing; "3x4" split on "x" with count 2 gives 3 and 4.
    // The loop stops at the first bad piece, leaving earlier values written.
    bool numbers = parts.size() == count;
    for (std::size_t i = 0; numbers && i < count; ++i) {
        numbers = parse_whole(parts[i], low, high, values[i]);
    }
    return numbers;
}

} // namespace krender
