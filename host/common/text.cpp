/*
 * Small text helpers for messages and command lines: one-line messages, ASCII case mapping, exact
 * float text, shell quoting, splitting, joining and printf-style formatting.
 */
#include "common/text.h"

#include <boost/algorithm/string/join.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>

namespace krender {

// Newlines become spaces and trailing whitespace is dropped; an empty or all-whitespace message
// becomes "unknown error".
std::string one_line(std::string message) {
    std::replace(message.begin(), message.end(), '\n', ' ');
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
        message.pop_back();
    }
    return message.empty() ? "unknown error" : message;
}

// A null message is read as empty, so it gives "unknown error".
std::string one_line(const char* message) {
    return one_line(std::string(message != nullptr ? message : ""));
}

// Only A to Z are mapped, whatever the locale.
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string ascii_upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string exact_text(float value) {
    char text[32];
    // With no precision given, to_chars writes the shortest text that reads back as the same
    // float.
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::string shell_word(const std::string& word) {
    const char* const plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                              "_-+=.,:/@%";
    // An empty word is quoted, giving '', so it still counts as a word.
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        // Each single quote closes the quoting, adds an escaped quote and reopens: it's becomes
        // 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::vector<std::string> split_text(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    // Empty text gives no pieces, while "a," split on "," gives "a" and "".
    if (text.empty()) {
        return pieces;
    }
    std::size_t start = 0;
    for (std::size_t found = text.find(separator); found != std::string::npos;
         found = text.find(separator, start)) {
        pieces.push_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string joined_text(const std::vector<std::string>& pieces, const std::string& separator) {
    return boost::algorithm::join(pieces, separator);
}

std::string size_text(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string formatted(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measuring;
    va_copy(measuring, arguments);
    // With a null buffer vsnprintf only returns the length needed; it uses a copy because a
    // va_list can be consumed once.
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    // One extra byte for the terminator vsnprintf writes, removed afterwards; a negative length
    // gives an empty string.
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    text.pop_back();
    return text;
}

} // namespace krender
