#include "image/encoders/tiff_encoder.h"

#include "image/encoders/encoder_support.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace krender {

namespace {

const char* const format_name = "TIFF";
const std::uint32_t rows_per_strip = 32;

// The file in memory as libtiff writes, seeks and reads it back, and the
// first error it reported. Each encoding has its own, handed to libtiff's
// handlers, so encodings on several threads keep their messages apart.
struct TiffMemory {
    std::string bytes;
    std::size_t position = 0;
    bool out_of_memory = false;
    char error[512] = {};
};

TiffMemory& memory_of(thandle_t handle) {
    return *static_cast<TiffMemory*>(handle);
}

// No exception may cross libtiff's C frames: a failed write reports no bytes
// written, which libtiff turns into an error.
bool stored(TiffMemory& memory, const void* data, std::size_t size) noexcept {
    try {
        const std::size_t end = memory.position + size;
        if (end > memory.bytes.size()) {
            memory.bytes.resize(end);
        }
        memory.bytes.replace(memory.position, size, static_cast<const char*>(data), size);
        memory.position = end;
        return true;
    } catch (...) {
        memory.out_of_memory = true;
        return false;
    }
}

extern "C" tmsize_t write_tiff_bytes(thandle_t handle, void* data, tmsize_t size) {
    return stored(memory_of(handle), data, static_cast<std::size_t>(size)) ? size : 0;
}

extern "C" tmsize_t read_tiff_bytes(thandle_t handle, void* data, tmsize_t size) {
    TiffMemory& memory = memory_of(handle);
    const std::size_t available =
        memory.position < memory.bytes.size() ? memory.bytes.size() - memory.position : 0;
    const std::size_t copied = std::min(available, static_cast<std::size_t>(size));
    std::memcpy(data, memory.bytes.data() + memory.position, copied);
    memory.position += copied;
    return static_cast<tmsize_t>(copied);
}

extern "C" toff_t seek_tiff(thandle_t handle, toff_t offset, int whence) {
    TiffMemory& memory = memory_of(handle);
    const toff_t base = whence == SEEK_CUR   ? memory.position
                        : whence == SEEK_END ? memory.bytes.size()
                                             : 0;
    memory.position = static_cast<std::size_t>(base + offset);
    return memory.position;
}

extern "C" int close_tiff(thandle_t) {
    return 0;
}

extern "C" toff_t tiff_size(thandle_t handle) {
    return memory_of(handle).bytes.size();
}

extern "C" int map_tiff(thandle_t, void**, toff_t*) {
    return 0;
}

extern "C" void unmap_tiff(thandle_t, void*, toff_t) {}

extern "C" int record_tiff_error(TIFF*, void* user_data, const char* module, const char* format,
                                 va_list arguments) {
    TiffMemory& memory = *static_cast<TiffMemory*>(user_data);
    if (memory.error[0] == '\0') {
        char message[sizeof memory.error] = {};
        std::vsnprintf(message, sizeof message, format, arguments);
        std::snprintf(memory.error, sizeof memory.error, "%s: %s", module ? module : "libtiff",
                      message);
    }
    return 1; // handled: nothing is printed
}

extern "C" int ignore_tiff_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

[[noreturn]] void tiff_failed(const TiffMemory& memory, const char* what) {
    const std::string reason = memory.out_of_memory      ? "out of memory for the encoded file"
                               : memory.error[0] != '\0' ? memory.error
                                                         : "libtiff reported no reason";
    encoding_failed(format_name, std::string(what) + ": " + reason);
}

// libtiff's open file, closed however the encoding ends.
class TiffFile {
  public:
    explicit TiffFile(TiffMemory& memory) : memory_(memory) {
        TIFFOpenOptions* const options = TIFFOpenOptionsAlloc();
        if (options == nullptr) {
            encoding_failed(format_name, "out of memory");
        }
        TIFFOpenOptionsSetErrorHandlerExtR(options, record_tiff_error, &memory);
        TIFFOpenOptionsSetWarningHandlerExtR(options, ignore_tiff_warning, &memory);
        tiff_ = TIFFClientOpenExt("memory", "w", &memory, read_tiff_bytes, write_tiff_bytes,
                                  seek_tiff, close_tiff, tiff_size, map_tiff, unmap_tiff, options);
        TIFFOpenOptionsFree(options);
        if (tiff_ == nullptr) {
            tiff_failed(memory, "libtiff could not start");
        }
    }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;
    ~TiffFile() {
        if (tiff_ != nullptr) {
            TIFFClose(tiff_);
        }
    }

    TIFF* get() const { return tiff_; }

    // Writes the directory and ends the file.
    void close() {
        TIFF* const closing = tiff_;
        tiff_ = nullptr;
        const int flushed = TIFFFlush(closing);
        TIFFClose(closing);
        if (!flushed || memory_.error[0] != '\0' || memory_.out_of_memory) {
            tiff_failed(memory_, "cannot finish the file");
        }
    }

  private:
    TiffMemory& memory_;
    TIFF* tiff_ = nullptr;
};

void set_field(const TiffMemory& memory, int succeeded, const char* field) {
    if (succeeded != 1) {
        tiff_failed(memory, field);
    }
}

bool is_float(const FileLayout& layout) {
    return layout.stored == PixelType::float32;
}

std::uint16_t bits_per_sample(const FileLayout& layout) {
    return static_cast<std::uint16_t>(8 * given_bytes(layout.stored));
}

// What the channels past the colour ones are: the alpha, associated with the
// colour for linear values, and others unspecified.
std::vector<std::uint16_t> extra_samples(const FileLayout& layout, std::size_t colour_channels) {
    std::vector<std::uint16_t> extras;
    for (std::size_t channel = colour_channels; channel < layout.channels.size(); ++channel) {
        const bool is_alpha = static_cast<int>(channel) == layout.alpha_channel;
        const std::uint16_t alpha_kind =
            layout.linear ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        extras.push_back(is_alpha ? alpha_kind : EXTRASAMPLE_UNSPECIFIED);
    }
    return extras;
}

void describe_samples(TIFF* tiff, const TiffMemory& memory, const FileLayout& layout) {
    const std::size_t channel_count = layout.channels.size();
    const std::size_t colour_channels = channel_count >= 3 ? 3 : 1;
    const std::uint16_t photometric = channel_count >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    const std::uint16_t sample_format = is_float(layout) ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
    set_field(
        memory,
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(channel_count)),
        "SamplesPerPixel");
    set_field(memory, TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits_per_sample(layout)),
              "BitsPerSample");
    set_field(memory, TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, sample_format), "SampleFormat");
    set_field(memory, TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric), "Photometric");
    const std::vector<std::uint16_t> extras = extra_samples(layout, colour_channels);
    if (!extras.empty()) {
        set_field(memory,
                  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES,
                               static_cast<std::uint16_t>(extras.size()), extras.data()),
                  "ExtraSamples");
    }
}

void describe_compression(TIFF* tiff, const TiffMemory& memory, const FileLayout& layout) {
    if (!layout.zip) {
        set_field(memory, TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE), "Compression");
        return;
    }
    const std::uint16_t predictor =
        is_float(layout) ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL;
    set_field(memory, TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE),
              "Compression");
    set_field(memory, TIFFSetField(tiff, TIFFTAG_PREDICTOR, predictor), "Predictor");
    // zlib at its default level, as files made before these encoders were
    // compressed; libtiff would otherwise use libdeflate where it has it.
    set_field(memory, TIFFSetField(tiff, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB),
              "deflate subcodec");
}

void describe_file(TIFF* tiff, const TiffMemory& memory, const FileLayout& layout) {
    set_field(memory,
              TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(layout.width)),
              "ImageWidth");
    set_field(memory,
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(layout.height)),
              "ImageLength");
    describe_samples(tiff, memory, layout);
    set_field(memory, TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG),
              "PlanarConfig");
    set_field(memory, TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT), "Orientation");
    set_field(memory, TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip), "RowsPerStrip");
    describe_compression(tiff, memory, layout);
    // An empty DateTime when there is no date, as files made before these
    // encoders hold, so that they keep their bytes.
    set_field(memory, TIFFSetField(tiff, TIFFTAG_DATETIME, layout.date_time.c_str()), "DateTime");
}

// Strips are copied before libtiff encodes them: its predictor and byte
// swapping work on the buffer they are given.
void write_strips(TIFF* tiff, const TiffMemory& memory, const FileLayout& layout,
                  const void* pixels) {
    const std::size_t row_bytes = given_row_bytes(layout);
    const auto* const first_row = static_cast<const char*>(pixels);
    const auto height = static_cast<std::uint32_t>(layout.height);
    std::vector<char> strip;
    for (std::uint32_t row = 0; row < height; row += rows_per_strip) {
        const std::uint32_t strip_rows = std::min(rows_per_strip, height - row);
        const char* const strip_start = first_row + row * row_bytes;
        strip.assign(strip_start, strip_start + strip_rows * row_bytes);
        const tmsize_t written = TIFFWriteEncodedStrip(tiff, row / rows_per_strip, strip.data(),
                                                       static_cast<tmsize_t>(strip.size()));
        if (written < 0) {
            tiff_failed(memory, "cannot write the pixels");
        }
    }
}

// The Exif directory that says the values are sRGB; returns where it is.
std::uint64_t write_srgb_exif(TIFF* tiff, TiffMemory& memory) {
    // The image's directory is in the file by now; libtiff 4.5 does not free
    // its fields when it starts a custom directory, so they are freed here.
    TIFFFreeDirectory(tiff);
    if (TIFFCreateEXIFDirectory(tiff) != 0) {
        tiff_failed(memory, "cannot start the Exif directory");
    }
    // Setting up the new directory, libtiff resets Compression to its
    // default, which it refuses once pixels are written, and reports that as
    // an error; the directory is made all the same.
    memory.error[0] = '\0';
    set_field(memory, TIFFSetField(tiff, EXIFTAG_COLORSPACE, static_cast<std::uint16_t>(1)),
              "Exif ColorSpace");
    std::uint64_t exif_offset = 0;
    if (!TIFFWriteCustomDirectory(tiff, &exif_offset)) {
        tiff_failed(memory, "cannot write the Exif directory");
    }
    return exif_offset;
}

// With the strips written, the image's directory is written again in its
// place, now with where they are, and read back from the file: libtiff then
// has nothing left to write when the file is closed, and the directory stays
// at the start, where files made before these encoders have it. For sRGB an
// Exif directory is written in between, and its offset added to the image's
// directory, which grows and so is written at the end when the file closes.
void finish_directories(TIFF* tiff, TiffMemory& memory, const FileLayout& layout) {
    if (!TIFFCheckpointDirectory(tiff)) {
        tiff_failed(memory, "cannot write the directory");
    }
    const std::uint64_t exif_offset = layout.linear ? 0 : write_srgb_exif(tiff, memory);
    if (!TIFFSetDirectory(tiff, 0)) {
        tiff_failed(memory, "cannot read the directory back");
    }
    if (exif_offset != 0) {
        set_field(memory, TIFFSetField(tiff, TIFFTAG_EXIFIFD, exif_offset), "ExifIFD");
    }
}

} // namespace

std::string encode_tiff(const FileLayout& layout, const void* pixels) {
    check_layout(layout, pixels, format_name,
                 {PixelType::uint8, PixelType::uint16, PixelType::float32}, 4);
    check_alpha_after_colour(layout, format_name);
    check_no_text(layout, format_name);
    checked_date(layout, format_name);
    TiffMemory memory;
    TiffFile file(memory);
    describe_file(file.get(), memory, layout);
    // The directory goes first, where files made before these encoders have
    // it, and is written again in place once the strips are known.
    if (!TIFFCheckpointDirectory(file.get())) {
        tiff_failed(memory, "cannot write the directory");
    }
    write_strips(file.get(), memory, layout, pixels);
    finish_directories(file.get(), memory, layout);
    file.close();
    return std::move(memory.bytes);
}

} // namespace krender
