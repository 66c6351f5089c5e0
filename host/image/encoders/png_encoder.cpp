#include "image/encoders/png_encoder.h"

#include "image/encoders/encoder_support.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

namespace krender {

namespace {

const char* const format_name = "PNG";

// Where libpng's callbacks leave the file and the reason it failed. libpng
// leaves its functions by longjmp on an error: everything it reaches while
// writing is plain data, and the C++ objects live in encode_png's frame,
// which the jump does not leave.
struct PngOutput {
    std::string* bytes;
    char error[256];
    char warning[256];
};

void copy_message(char (&to)[256], const char* message) {
    std::strncpy(to, message == nullptr ? "" : message, sizeof to - 1);
    to[sizeof to - 1] = '\0';
}

PngOutput& output_of(png_structp png) {
    return *static_cast<PngOutput*>(png_get_io_ptr(png));
}

// libpng then longjmps to write_png's setjmp.
extern "C" void record_png_error(png_structp png, png_const_charp message) {
    copy_message(static_cast<PngOutput*>(png_get_error_ptr(png))->error, message);
}

// Kept to tell with a later error: libpng warns before some of its errors.
extern "C" void record_png_warning(png_structp png, png_const_charp message) {
    copy_message(static_cast<PngOutput*>(png_get_error_ptr(png))->warning, message);
}

// No exception may cross libpng's C frames: a failed append is reported to
// libpng, after the handler has finished.
bool appended(std::string& bytes, const png_bytep data, std::size_t size) noexcept {
    try {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    } catch (...) {
        return false;
    }
}

extern "C" void write_png_bytes(png_structp png, png_bytep data, std::size_t size) {
    if (!appended(*output_of(png).bytes, data, size)) {
        png_error(png, "out of memory for the encoded file");
    }
}

extern "C" void flush_png(png_structp) {}

int colour_type(std::size_t channel_count) {
    const int by_count[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                            PNG_COLOR_TYPE_RGB_ALPHA};
    return by_count[channel_count - 1];
}

bool host_is_little_endian() {
    const std::uint16_t one = 1;
    unsigned char first_byte = 0;
    std::memcpy(&first_byte, &one, 1);
    return first_byte == 1;
}

// A PNG's second and fourth channels are alpha, and only they.
void check_alpha_last(const FileLayout& layout) {
    const int channel_count = static_cast<int>(layout.channels.size());
    const bool with_alpha = channel_count == 2 || channel_count == 4;
    if (layout.alpha_channel != (with_alpha ? channel_count - 1 : -1)) {
        encoding_failed(format_name, "with " + std::to_string(channel_count) +
                                         " channels, alpha is " +
                                         (with_alpha ? "the last channel" : "none"));
    }
}

// Everything libpng is handed, made before the setjmp.
struct PngPlan {
    const FileLayout* layout;
    std::vector<png_bytep> rows;
    std::vector<png_text> text;
    png_time time;
    bool dated;
};

PngPlan plan_of(const FileLayout& layout, const void* pixels) {
    PngPlan plan{&layout, {}, {}, {}, false};
    const DateTime date = checked_date(layout, format_name);
    plan.dated = !layout.date_time.empty();
    plan.time = {static_cast<png_uint_16>(date.year), static_cast<png_byte>(date.month),
                 static_cast<png_byte>(date.day),     static_cast<png_byte>(date.hour),
                 static_cast<png_byte>(date.minute),  static_cast<png_byte>(date.second)};
    const std::size_t row_bytes = given_row_bytes(layout);
    // libpng takes row pointers to non-const bytes but only reads them.
    auto* const first_row = static_cast<png_bytep>(const_cast<void*>(pixels));
    for (int row = 0; row < layout.height; ++row) {
        plan.rows.push_back(first_row + static_cast<std::size_t>(row) * row_bytes);
    }
    for (const TextAttribute& attribute : layout.text) {
        png_text chunk{};
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = const_cast<png_charp>(attribute.name.c_str());
        chunk.text = const_cast<png_charp>(attribute.value.c_str());
        chunk.text_length = attribute.value.size();
        plan.text.push_back(chunk);
    }
    return plan;
}

void describe_colour(png_structp png, png_infop info, const FileLayout& layout) {
    if (layout.linear) {
        png_set_gAMA_fixed(png, info, PNG_GAMMA_LINEAR);
    } else {
        png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_ABSOLUTE);
    }
}

void describe_file(png_structp png, png_infop info, const PngPlan& plan) {
    const FileLayout& layout = *plan.layout;
    const int bit_depth = layout.stored == PixelType::uint16 ? 16 : 8;
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                 static_cast<png_uint_32>(layout.height), bit_depth,
                 colour_type(layout.channels.size()), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    describe_colour(png, info, layout);
    png_set_oFFs(png, info, layout.x, layout.y, PNG_OFFSET_PIXEL);
    if (plan.dated) {
        png_set_tIME(png, info, &plan.time);
    }
    if (!plan.text.empty()) {
        png_set_text(png, info, plan.text.data(), static_cast<int>(plan.text.size()));
    }
}

// False when libpng failed; its message is then in the output's error.
bool write_png(png_structp png, png_infop info, const PngPlan& plan) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    describe_file(png, info, plan);
    // Run-length deflate after libpng's choice, row by row, of the Sub or Up
    // filter: a rendered frame compresses five times as fast as with zlib's
    // default strategy after all five filters, into a file 5 to 10% larger.
    png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
    png_write_info(png, info);
    if (plan.layout->stored == PixelType::uint16 && host_is_little_endian()) {
        png_set_swap(png); // PNG stores 16-bit values big-endian
    }
    png_write_image(png, const_cast<png_bytepp>(plan.rows.data()));
    png_write_end(png, info);
    return true;
}

// libpng's write structures, destroyed however the encoding ends.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriter() = default;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

std::string failure_of(const PngOutput& output) {
    const std::string error = output.error;
    const std::string warning = output.warning;
    return warning.empty() ? error : error + " (" + warning + ")";
}

} // namespace

std::string encode_png(const FileLayout& layout, const void* pixels) {
    check_layout(layout, pixels, format_name, {PixelType::uint8, PixelType::uint16}, 4);
    check_alpha_last(layout);
    const PngPlan plan = plan_of(layout, pixels);
    std::string bytes;
    PngOutput output{&bytes, {}, {}};
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &output, record_png_error,
                                         record_png_warning);
    writer.info = writer.png == nullptr ? nullptr : png_create_info_struct(writer.png);
    if (writer.info == nullptr) {
        encoding_failed(format_name, "libpng could not start");
    }
    png_set_write_fn(writer.png, &output, write_png_bytes, flush_png);
    if (!write_png(writer.png, writer.info, plan)) {
        encoding_failed(format_name, failure_of(output));
    }
    // libpng leaves out what it only warns about, such as a text chunk with a
    // keyword it refuses: the file would lack it.
    if (output.warning[0] != '\0') {
        encoding_failed(format_name, output.warning);
    }
    return bytes;
}

} // namespace krender
