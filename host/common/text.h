// Text helpers for the one-line messages kelmora-render prints.
#ifndef KELMORA_RENDER_COMMON_TEXT_H
#define KELMORA_RENDER_COMMON_TEXT_H

#include <string>

namespace krender {

// A library's message as one line: line breaks become spaces, trailing white
// space goes, and an empty (or missing) message says "unknown error".
std::string one_line(std::string message);
std::string one_line(const char* message);

// `text` with the letters A to Z made lower case, and nothing else changed:
// for file name extensions and keywords, the same in every locale.
std::string ascii_lower(std::string text);

} // namespace krender

#endif
