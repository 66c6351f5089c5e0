// Text helpers for the one-line messages kelmora-render prints.
#ifndef KELMORA_RENDER_COMMON_TEXT_H
#define KELMORA_RENDER_COMMON_TEXT_H

#include <string>

namespace krender {

// A library's message as one line: line breaks become spaces, trailing white
// space goes, and an empty (or missing) message says "unknown error".
std::string one_line(std::string message);
std::string one_line(const char* message);

} // namespace krender

#endif
