#include "scene/ply_header.h"

#include "common/text.h"

#include <cctype>
#include <cstdlib>
#include <istream>
#include <set>
#include <sstream>

namespace krender {

namespace {

bool is_ply_line_end(int c) {
    return c == '\n' || c == '\r' || c == '\0' || c == '\f';
}

// The next line as Assimp's PLY reader takes it: up to the first CR, LF, NUL
// or FF. A line that would start at one of those is skipped, together with
// everything after it up to the next LF (so "x\0\0end_header\n" is one line
// to Assimp, "x", and end_header is never seen). False when the bytes end.
bool next_ply_line(std::streambuf& bytes, std::string& line) {
    const int end = std::char_traits<char>::eof();
    line.clear();
    int c = bytes.sgetc();
    if (c != end && is_ply_line_end(c)) {
        while (c != end && c != '\n') {
            c = bytes.snextc();
        }
        c = bytes.snextc();
    }
    if (c == end) {
        return false;
    }
    for (; c != end && !is_ply_line_end(c); c = bytes.snextc()) {
        line += static_cast<char>(c);
    }
    bytes.sbumpc();
    return true;
}

bool starts_with_ply(const std::string& text) {
    return ascii_lower(text.substr(0, 3)) == "ply";
}

// The first line as Assimp reads it, or (wider, to be safe) the first three
// letters after any white space.
bool starts_as_ply(std::streambuf& bytes) {
    std::string first_line;
    if (next_ply_line(bytes, first_line) && starts_with_ply(first_line)) {
        return true;
    }
    bytes.pubseekpos(0, std::ios::in);
    std::istream text(&bytes);
    std::string magic(3, '\0');
    return static_cast<bool>((text >> std::ws).read(magic.data(), 3)) && starts_with_ply(magic);
}

bool is_end_of_ply_header(const std::string& line) {
    return line.compare(0, 10, "end_header") == 0 &&
           (line.size() == 10 || std::isspace(static_cast<unsigned char>(line[10])));
}

// One header line that declares an element, "element NAME COUNT": empty
// when Assimp can take it.
std::string element_problem(std::istringstream& words, std::set<std::string>& declared,
                            std::uintmax_t file_size) {
    std::string element, count_text;
    words >> element >> count_text;
    if (!declared.insert(ascii_lower(element)).second) {
        return "cannot be read: its PLY header declares the element '" + element + "' twice";
    }
    // Every instance takes a byte at least (in text, its line's end).
    const unsigned long long count = std::strtoull(count_text.c_str(), nullptr, 10);
    if (count > file_size) {
        return "cannot be read: its PLY header declares " + count_text + " '" + element +
               "' elements, more than its " + std::to_string(file_size) + " bytes can hold";
    }
    return "";
}

// Reads bytes in memory as a stream, without copying them.
struct MemoryBytes : std::streambuf {
    MemoryBytes(const void* data, std::size_t size) {
        char* begin = const_cast<char*>(static_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }

  protected:
    // Back to the start (the only position the header check asks for).
    pos_type seekpos(pos_type position, std::ios_base::openmode) override {
        if (position != pos_type(0)) {
            return pos_type(off_type(-1));
        }
        setg(eback(), eback(), egptr());
        return position;
    }
};

} // namespace

std::string ply_header_problem(std::streambuf& bytes, std::uintmax_t size) {
    if (!starts_as_ply(bytes)) {
        return "";
    }
    bytes.pubseekpos(0, std::ios::in);
    std::set<std::string> declared;
    std::string line;
    next_ply_line(bytes, line); // the magic word's line
    while (next_ply_line(bytes, line)) {
        if (is_end_of_ply_header(line)) {
            return "";
        }
        std::istringstream words(line);
        std::string keyword;
        if (words >> keyword && ascii_lower(keyword) == "element") {
            const std::string problem = element_problem(words, declared, size);
            if (!problem.empty()) {
                return problem;
            }
        }
    }
    return "cannot be read: its PLY header has no end_header line";
}

std::string ply_header_problem(const void* data, std::size_t size) {
    MemoryBytes bytes(data, size);
    return ply_header_problem(bytes, size);
}

} // namespace krender
