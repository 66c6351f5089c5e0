#include "image/encoders/jpeg_encoder.h"

#include "image/encoders/encoder_support.h"

#include <cstddef>
#include <cstdio> // jpeglib.h needs FILE declared
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <vector>

namespace krender {

namespace {

const char* const format_name = "JPEG";

// The Exif block, written little-endian: a TIFF header, the date's text when
// there is one, the first directory (DateTime, the Exif directory's offset)
// and the Exif directory (versions, component order, colour space).
class ExifBlock {
  public:
    explicit ExifBlock(const FileLayout& layout) {
        const std::string& date = layout.date_time;
        const bool dated = !date.empty();
        const std::uint32_t header_bytes = 8;
        const auto date_bytes = static_cast<std::uint32_t>(dated ? date.size() + 1 : 0);
        const std::uint32_t first_offset = header_bytes + date_bytes;
        const std::uint16_t first_entries = dated ? 2 : 1;
        const std::uint32_t exif_offset = first_offset + directory_bytes(first_entries);
        bytes_.append("Exif\0\0", 6);
        bytes_.append("II*\0", 4);
        put32(first_offset);
        if (dated) {
            bytes_.append(date.c_str(), date.size() + 1);
        }
        put16(first_entries);
        if (dated) {
            entry(0x0132, ascii, date_bytes, header_bytes); // DateTime
        }
        entry(0x8769, long_type, 1, exif_offset); // where the Exif directory is
        put32(0);                                 // no next directory
        write_exif_directory(layout);
    }

    const std::string& bytes() const { return bytes_; }

  private:
    static constexpr std::uint16_t ascii = 2, short_type = 3, long_type = 4, undefined = 7;

    static std::uint32_t directory_bytes(std::uint16_t entries) {
        return 2 + 12 * static_cast<std::uint32_t>(entries) + 4;
    }

    void write_exif_directory(const FileLayout& layout) {
        const bool srgb = !layout.linear;
        put16(srgb ? 4 : 3);
        entry(0x9000, undefined, 4, four_bytes("0230"));   // Exif version 2.3
        entry(0x9101, undefined, 4, four_bytes("\1\2\3")); // components Y, Cb, Cr
        entry(0xa000, undefined, 4, four_bytes("0100"));   // FlashPix version 1.0
        if (srgb) {
            entry(0xa001, short_type, 1, 1); // ColorSpace: sRGB
        }
        put32(0);
    }

    // Four bytes as a little-endian value puts them, in their order.
    static std::uint32_t four_bytes(const char* text) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4 && text[i] != '\0'; ++i) {
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) << (8 * i);
        }
        return value;
    }

    void entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        put16(tag);
        put16(type);
        put32(count);
        put32(value);
    }
    void put16(std::uint16_t value) {
        bytes_.push_back(static_cast<char>(value & 0xff));
        bytes_.push_back(static_cast<char>(value >> 8));
    }
    void put32(std::uint32_t value) {
        put16(static_cast<std::uint16_t>(value & 0xffff));
        put16(static_cast<std::uint16_t>(value >> 16));
    }

    std::string bytes_;
};

// libjpeg's error manager, with where to jump back to and the message.
// libjpeg leaves its functions by longjmp on an error: everything it reaches
// while compressing is plain data, and the C++ objects live in encode_jpeg's
// frame, which the jump does not leave.
struct JpegErrors {
    jpeg_error_mgr manager; // first, so that libjpeg's pointer to it is one to this
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void leave_jpeg(j_common_ptr info) {
    auto* const errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings are not printed: a failure is reported by leave_jpeg.
extern "C" void quiet_jpeg(j_common_ptr) {}

// The file as libjpeg writes it, through a buffer of `chunk` bytes.
struct JpegOutput {
    jpeg_destination_mgr manager; // first, as for JpegErrors
    std::string* bytes;
    JOCTET chunk[16384];
};

JpegOutput& output_of(j_compress_ptr info) {
    return *reinterpret_cast<JpegOutput*>(info->dest);
}

// No exception may cross libjpeg's C frames: a failed append is reported to
// libjpeg, after the handler has finished.
bool appended(std::string& bytes, const JOCTET* data, std::size_t size) noexcept {
    try {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    } catch (...) {
        return false;
    }
}

extern "C" void start_jpeg_output(j_compress_ptr info) {
    JpegOutput& output = output_of(info);
    output.manager.next_output_byte = output.chunk;
    output.manager.free_in_buffer = sizeof output.chunk;
}

extern "C" boolean empty_jpeg_chunk(j_compress_ptr info) {
    JpegOutput& output = output_of(info);
    if (!appended(*output.bytes, output.chunk, sizeof output.chunk)) {
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    }
    start_jpeg_output(info);
    return TRUE;
}

extern "C" void end_jpeg_output(j_compress_ptr info) {
    JpegOutput& output = output_of(info);
    const std::size_t used = sizeof output.chunk - output.manager.free_in_buffer;
    if (!appended(*output.bytes, output.chunk, used)) {
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    }
}

// Everything libjpeg is handed, made before the setjmp.
struct JpegPlan {
    const FileLayout* layout;
    int quality;
    std::vector<JSAMPROW> rows;
    std::string exif;
};

JpegPlan plan_of(const FileLayout& layout, const void* pixels) {
    JpegPlan plan{&layout,
                  layout.jpeg_quality == 0 ? usual_jpeg_quality : layout.jpeg_quality,
                  {},
                  ExifBlock(layout).bytes()};
    const std::size_t row_bytes = given_row_bytes(layout);
    // libjpeg takes rows of non-const samples but only reads them.
    auto* const first_row = static_cast<JSAMPLE*>(const_cast<void*>(pixels));
    for (int row = 0; row < layout.height; ++row) {
        plan.rows.push_back(first_row + static_cast<std::size_t>(row) * row_bytes);
    }
    return plan;
}

void describe_image(jpeg_compress_struct& info, const JpegPlan& plan) {
    const FileLayout& layout = *plan.layout;
    const bool grey = layout.channels.size() == 1;
    info.image_width = static_cast<JDIMENSION>(layout.width);
    info.image_height = static_cast<JDIMENSION>(layout.height);
    info.input_components = static_cast<int>(layout.channels.size());
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, plan.quality, TRUE);
}

// False when libjpeg failed; its message is then in `errors`.
bool compress(jpeg_compress_struct& info, JpegErrors& errors, JpegOutput& output,
              const JpegPlan& plan) {
    if (setjmp(errors.jump)) {
        return false;
    }
    jpeg_create_compress(&info);
    info.dest = &output.manager;
    describe_image(info, plan);
    jpeg_start_compress(&info, TRUE);
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(plan.exif.data()),
                      static_cast<unsigned int>(plan.exif.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW* const next_rows = const_cast<JSAMPROW*>(plan.rows.data()) + info.next_scanline;
        jpeg_write_scanlines(&info, next_rows, info.image_height - info.next_scanline);
    }
    jpeg_finish_compress(&info);
    return true;
}

// libjpeg's compressor, destroyed however the encoding ends.
struct JpegCompressor {
    jpeg_compress_struct info{};
    JpegCompressor() = default;
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;
    ~JpegCompressor() { jpeg_destroy_compress(&info); }
};

} // namespace

std::string encode_jpeg(const FileLayout& layout, const void* pixels) {
    check_layout(layout, pixels, format_name, {PixelType::uint8}, 3);
    if (layout.channels.size() == 2 || layout.alpha_channel >= 0) {
        encoding_failed(format_name, "it takes grey or RGB, without alpha");
    }
    check_no_text(layout, format_name);
    checked_date(layout, format_name);
    if (layout.jpeg_quality < 0 || layout.jpeg_quality > 100) {
        encoding_failed(format_name, "quality " + std::to_string(layout.jpeg_quality) +
                                         " is not 1 to 100 (0 for the usual)");
    }
    const JpegPlan plan = plan_of(layout, pixels);
    std::string bytes;
    JpegOutput output{{}, &bytes, {}};
    output.manager.init_destination = start_jpeg_output;
    output.manager.empty_output_buffer = empty_jpeg_chunk;
    output.manager.term_destination = end_jpeg_output;
    JpegErrors errors{};
    JpegCompressor compressor;
    compressor.info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leave_jpeg;
    errors.manager.output_message = quiet_jpeg;
    if (!compress(compressor.info, errors, output, plan)) {
        encoding_failed(format_name, errors.message);
    }
    return bytes;
}

} // namespace krender
