/*
 * Turns one command line into an ImageAsk, opens the reply descriptor, sends the libraries'
 * standard error to a memory file and hands the decode to reply_to_parent with a second callback
 * that encodes a refusal reason. run_image_reader either does one such read directly or, with the
 * serve argument, prepares decoding once and lets serve_reads call read_one_image for each file. A
 * file that does not decode becomes "not a readable TITLE (detail)", where the library's first
 * message is preferred to the exception's text.
 */
#include "image/decoder/image_reader_program.h"

#include "common/child_reader.h"
#include "common/reader_server.h"
#include "image/decoder/image_decoding.h"
#include "image/image_file_info.h"
#include "image/image_wire.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krender {

namespace {

// The longest library message folded into a refusal, in bytes.
constexpr std::size_t longest_detail = 200;

// Used for a path that image_file_problem rejects, so that the problem's text becomes the reason
// thrown out of the work callback.
[[noreturn]] void refuse(const std::string& reason) {
    throw std::runtime_error(reason);
}

// Matches the word exactly and case-sensitively against the five request words; on false `request`
// is left as it was.
bool parse_request(const std::string& word, ImageRequest& request) {
    static const struct {
        const char* word;
        ImageRequest request;
    } requests[] = {{"header", ImageRequest::header},
                    {"plate", ImageRequest::plate},
                    {"pixels", ImageRequest::pixels},
                    {"texture", ImageRequest::texture},
                    {"check", ImageRequest::check}};
    for (const auto& known : requests) {
        if (word == known.word) {
            request = known.request;
            return true;
        }
    }
    return false;
}

// Words after the program name: REQUEST, then for pixels a TYPE that is named and not none, then
// either exactly one FILE or exactly "-raw W H". For example "texture -raw 64 32" gives
// from_bytes, 64 by 32 and the path "embedded texels", while "-raw x 5" fails because atoi gives 0
// for "x".
bool parse_ask(int argc, char** argv, ImageAsk& ask) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty() || !parse_request(words.front(), ask.request)) {
        return false;
    }
    words.erase(words.begin());
    if (ask.request == ImageRequest::pixels) {
        if (words.empty() || !value_type_named(words.front(), ask.given) ||
            ask.given == ValueType::none) {
            return false;
        }
        words.erase(words.begin());
    }
    // Only the three-word form is raw; "-raw" given alone falls through and is taken as a file
    // path.
    if (words.size() == 3 && words[0] == "-raw") {
        ask.from_bytes = true;
        ask.raw_width = std::atoi(words[1].c_str());
        ask.raw_height = std::atoi(words[2].c_str());
        ask.path = "embedded texels";
        return ask.raw_width > 0 && ask.raw_height > 0;
    }
    if (words.size() != 1) {
        return false;
    }
    ask.path = words.front();
    // "-" means image file bytes on the standard input; the path keeps "-" as its name.
    ask.from_bytes = ask.path == "-";
    return true;
}

// Reads descriptor 0 to end of file in 64 KiB blocks and retries a read interrupted by a signal;
// any other read error ends the loop like end of file and returns what was read so far.
std::vector<std::uint8_t> standard_input() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    for (;;) {
        const ssize_t got = read(0, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
}

// The libraries' messages go to a memory file instead of the standard
// error the parent gave (/dev/null), to be read back on refusal.
int keep_library_messages() {
    // MFD_CLOEXEC keeps the file out of programs that are exec'd. If memfd_create fails, standard
    // error stays as given and -1 is returned, which first_library_message treats as no messages.
    const int messages = memfd_create("kelmora-image-reader-messages", MFD_CLOEXEC);
    if (messages >= 0) {
        dup2(messages, 2);
    }
    return messages;
}

// The first message the libraries wrote, one printable line, without the
// library's own prefix; empty for none.
std::string first_library_message(int messages) {
    if (messages < 0) {
        return "";
    }
    // Flushes what stdio still holds for stderr, so that messages written through it are in the
    // file before it is read.
    std::fflush(stderr);
    char text[1024] = {};
    // pread reads from offset 0 whatever the write position is; at most 1023 bytes, so the text
    // stays NUL-ended.
    const ssize_t got = pread(messages, text, sizeof text - 1, 0);
    std::string line(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    line = line.substr(0, line.find('\n'));
    // Each prefix is removed only where it starts the line, checked in the order listed.
    for (const char* prefix : {"libpng error: ", "libpng warning: ", "OIIO DEBUG: "}) {
        if (line.rfind(prefix, 0) == 0) {
            line.erase(0, std::strlen(prefix));
        }
    }
    for (char& c : line) {
        // Unlike printable, bytes from 0x7f up are replaced as well, so non-ASCII text also
        // becomes '?'.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            c = '?';
        }
    }
    return line.substr(0, longest_detail);
}

// Empty text becomes "cannot be read"; control bytes and DEL become '?', bytes above 0x7f are
// kept, and the result is cut to 200 bytes.
std::string printable(std::string text) {
    if (text.empty()) {
        text = "cannot be read";
    }
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f) {
            c = '?';
        }
    }
    return text.substr(0, longest_detail);
}

// "not a readable PNG (what the library said)" for a file its reader could
// not decode.
std::string unreadable_text(const ImageAsk& ask, const std::string& reason, int messages) {
    // Bytes from the standard input have no file name to take a format from, so they get no title.
    const std::string title = ask.from_bytes ? "" : format_title(ask.path);
    std::string detail = first_library_message(messages);
    if (detail.empty()) {
        detail = printable(reason);
    }
    const std::string what = title.empty() ? "not a readable image" : "not a readable " + title;
    return detail.empty() ? what : what + " (" + detail + ")";
}

} // namespace

namespace {

// Called directly for a single read and, in serve mode, once per file by serve_reads.
int read_one_image(int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "kelmora-image-reader";
    ImageAsk ask;
    if (!parse_ask(argc, argv, ask)) {
        std::fprintf(stderr,
                     "usage: %s header|plate|pixels TYPE|texture|check FILE "
                     "(kelmora-render runs it to read image files)\n",
                     program);
        return reader_misused;
    }
    if (!reply_descriptor_open(program, "image files")) {
        return reader_misused;
    }
    // The redirect comes before any decoding, so that everything the libraries print lands in the
    // memory file.
    const int messages = keep_library_messages();
    return reply_to_parent(
        reader_reply_descriptor,
        [&] {
            if (ask.from_bytes) {
                ask.bytes = standard_input();
            } else {
                // A file is checked by image_file_problem before any decoder opens it; a non-empty
                // problem refuses it.
                const std::string problem = image_file_problem(ask.path);
                if (!problem.empty()) {
                    refuse(problem);
                }
            }
            try {
                return decoded_reply(ask);
            } catch (const UnreadableImage& error) {
                throw std::runtime_error(unreadable_text(ask, error.what(), messages));
            }
        },
        [&](const std::string& reason) { return encode_image_refusal(printable(reason)); });
}

} // namespace

int run_image_reader(int argc, char** argv) {
    // Serve mode needs exactly one argument, the serve argument.
    if (argc == 2 && std::strcmp(argv[1], serve_argument) == 0) {
        if (!reply_descriptor_open(argv[0], "image files")) {
            return reader_misused;
        }
        // Runs before serve_reads, so that each forked copy starts with the format readers already
        // listed.
        prepare_decoding();
        return serve_reads(reader_reply_descriptor, read_one_image);
    }
    return read_one_image(argc, argv);
}

} // namespace krender
