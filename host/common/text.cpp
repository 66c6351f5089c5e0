#include "common/text.h"

#include <algorithm>
#include <cctype>

namespace krender {

std::string one_line(std::string message) {
    std::replace(message.begin(), message.end(), '\n', ' ');
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
        message.pop_back();
    }
    return message.empty() ? "unknown error" : message;
}

std::string one_line(const char* message) {
    return one_line(std::string(message != nullptr ? message : ""));
}

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

} // namespace krender
