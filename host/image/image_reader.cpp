// The parent's side of reading an image in a child: the request, the
// reader's reply checked and taken apart, one line for an image refused.
#include "image/image_reader.h"

#include "common/program_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

#include <unistd.h>

namespace krender {

namespace {

const char image_reader_name[] = "image reader";

// Room for the largest image's pixels twice (as decoded, then placed) and
// for the libraries the reader loads.
constexpr std::uint64_t image_reader_memory = 2 * largest_image_bytes + (std::uint64_t{2} << 30);
constexpr double image_reader_seconds = 20.0;

std::string& chosen_reader() {
    static std::string program;
    return program;
}

// The reply for the request words, the file last; `input` the bytes of an
// image a scene carries.
struct ImageRead {
    std::vector<std::string> words;
    std::string shown; // the name the file is refused by
    const std::vector<std::uint8_t>* input = nullptr;
};

// The reader's reply, or ImageRefused; the reply's pixels point into
// `mapped`, which must outlive them.
ImageReply reply_of(const ImageRead& read, std::unique_ptr<ReaderReply>& mapped) {
    const std::string program = default_image_reader();
    if (access(program.c_str(), X_OK) != 0) {
        throw ImageRefused(read.shown, "cannot be read: cannot run the image reader " + program +
                                           ": " + std::strerror(errno));
    }
    ReaderWork work;
    work.reader = image_reader_name;
    work.arguments = read.words;
    work.arguments.insert(work.arguments.begin(), program);
    work.input = read.input;
    // Started once a run: its libraries take longer to load than most
    // files take to read.
    work.kept = true;
    try {
        mapped = std::make_unique<ReaderReply>(run_reader(work, image_reader_limits()));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::runtime_error& problem) {
        throw ImageRefused(read.shown, problem.what());
    }
    ImageReply reply;
    try {
        reply = decode_image_reply(mapped->data(), mapped->size());
    } catch (const MalformedReply& malformed) {
        throw ImageRefused(read.shown,
                           std::string("cannot be read: the image reader's reply is malformed (") +
                               malformed.what() + ")");
    }
    if (!reply.refusal.empty()) {
        throw ImageRefused(read.shown, reply.refusal);
    }
    return reply;
}

// A file is looked at before a reader is started: one that is missing,
// empty, or not a file at all (a FIFO would block) is refused at once.
ImageRead file_read(std::vector<std::string> words, const std::string& path) {
    const std::string problem = image_file_problem(path);
    if (!problem.empty()) {
        throw ImageRefused(path, problem);
    }
    words.push_back(path);
    return {words, path, nullptr};
}

void expect_block(const ImageRead& read, const ImageReply& reply, ValueType type, int width,
                  int height) {
    const PixelBlock& block = reply.block;
    if (block.type != type || block.width != width || block.height != height) {
        throw ImageRefused(read.shown, "cannot be read: the image reader's reply is malformed "
                                       "(pixels other than asked for)");
    }
}

ValueType value_type_of(PixelType stored) {
    switch (stored) {
    case PixelType::uint8:
        return ValueType::uint8;
    case PixelType::uint16:
        return ValueType::uint16;
    case PixelType::half:
    case PixelType::float32:
        return ValueType::float32;
    }
    return ValueType::float32;
}

} // namespace

ChildLimits image_reader_limits() {
    ChildLimits limits;
    limits.memory_bytes = image_reader_memory;
    limits.seconds = image_reader_seconds;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    limits.cpu_seconds = image_reader_seconds * cores;
    return limits;
}

std::string default_image_reader() {
    return chosen_reader().empty()
               ? program_companion("kelmora-image-reader", KELMORA_READER_DIR_FROM_PROGRAM)
               : chosen_reader();
}

void use_image_reader(const std::string& program) {
    chosen_reader() = program;
}

ImageFileInfo read_image_header(const std::string& path) {
    std::unique_ptr<ReaderReply> mapped;
    return reply_of(file_read({"header"}, path), mapped).info;
}

FloatPixels read_plate(const std::string& path) {
    const ImageRead read = file_read({"plate"}, path);
    std::unique_ptr<ReaderReply> mapped;
    const ImageReply reply = reply_of(read, mapped);
    const ImageFileInfo& info = reply.info;
    const int channels = static_cast<int>(info.channels.size());
    expect_block(read, reply, ValueType::float32, info.full_width, info.full_height);
    if (reply.block.channels != channels || info.alpha_channel < 0) {
        throw ImageRefused(path, "cannot be read: the image reader's reply is malformed "
                                 "(a plate without its alpha)");
    }
    FloatPixels plate;
    plate.width = info.full_width;
    plate.height = info.full_height;
    plate.channels = info.channels;
    plate.alpha_channel = info.alpha_channel;
    // The pixels follow a header of any length, so they need not lie on a
    // float's alignment: copied as bytes.
    const std::size_t bytes = reply.block.byte_count();
    plate.values.resize(bytes / sizeof(float));
    std::memcpy(plate.values.data(), reply.pixels, bytes);
    return plate;
}

void read_image_pixels(const std::string& path, PixelType stored, int channels, void* first,
                       std::ptrdiff_t row_bytes) {
    const ValueType type = value_type_of(stored);
    const ImageRead read = file_read({"pixels", value_type_name(type)}, path);
    std::unique_ptr<ReaderReply> mapped;
    const ImageReply reply = reply_of(read, mapped);
    expect_block(read, reply, type, reply.info.width, reply.info.height);
    if (reply.block.channels != channels) {
        throw ImageRefused(path, "has " + std::to_string(reply.block.channels) + " channels, not " +
                                     std::to_string(channels));
    }
    const std::size_t row_size =
        reply.block.byte_count() / static_cast<std::size_t>(reply.block.height);
    auto* row = static_cast<std::uint8_t*>(first);
    for (int y = 0; y < reply.block.height; ++y, row += row_bytes) {
        std::memcpy(row, reply.pixels + static_cast<std::size_t>(y) * row_size, row_size);
    }
}

bool image_reads_whole(const std::string& path) {
    try {
        std::unique_ptr<ReaderReply> mapped;
        reply_of(file_read({"check"}, path), mapped);
        return true;
    } catch (const ImageRefused&) {
        return false;
    }
}

TextureImage read_texture_image(const TextureSource& source) {
    ImageRead read;
    if (source.raw_width != 0) {
        read = {{"texture", "-raw", std::to_string(source.raw_width),
                 std::to_string(source.raw_height)},
                "embedded image",
                &source.bytes};
    } else if (!source.bytes.empty()) {
        read = {{"texture", "-"}, "embedded image", &source.bytes};
    } else {
        read = file_read({"texture"}, source.path);
    }
    std::unique_ptr<ReaderReply> mapped;
    const ImageReply reply = reply_of(read, mapped);
    ValueType stored = ValueType::none;
    value_type_named(reply.info.stored, stored);
    expect_block(read, reply, stored, reply.info.width, reply.info.height);
    if (reply.block.channels != static_cast<int>(reply.info.channels.size())) {
        throw ImageRefused(read.shown, "cannot be read: the image reader's reply is malformed "
                                       "(pixels other than asked for)");
    }
    TextureImage image;
    image.info = reply.info;
    image.type = stored;
    image.pixels.assign(reply.pixels, reply.pixels + reply.block.byte_count());
    return image;
}

} // namespace krender
