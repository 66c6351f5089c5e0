// Text helpers: the one-line messages kelmora-render prints, exact numbers,
// and words for a shell.
#ifndef KELMORA_RENDER_COMMON_TEXT_H
#define KELMORA_RENDER_COMMON_TEXT_H

#include <string>
#include <vector>

namespace krender {

// A library's message as one line: line breaks become spaces, trailing white
// space goes, and an empty (or missing) message says "unknown error".
std::string one_line(std::string message);
std::string one_line(const char* message);

// `text` with the letters A to Z made lower case, and nothing else changed:
// for file name extensions and keywords, the same in every locale.
std::string ascii_lower(std::string text);
// The same, made upper case.
std::string ascii_upper(std::string text);

// The shortest text that reads back as exactly this float ("0.75", "1e-07",
// "inf", "nan").
std::string exact_text(float value);

// The pieces of `text` between each `separator` (one character or more), as
// Python's str.split takes them: "a,,b" gives "a", "" and "b". An empty text
// has no pieces.
std::vector<std::string> split_text(const std::string& text, const std::string& separator);

// The pieces with `separator` between them.
std::string joined_text(const std::vector<std::string>& pieces, const std::string& separator);

// A frame's size as "640x480".
std::string size_text(int width, int height);

// printf's formatting, in the C locale, as a string.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `word` as one word of a POSIX shell: as it is when no character in it needs
// quoting, else in single quotes, each single quote written as '\'' (close,
// an escaped quote, open).
std::string shell_word(const std::string& word);

} // namespace krender

#endif
