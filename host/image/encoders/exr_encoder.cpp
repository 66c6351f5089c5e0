/*
 * Builds a scanline OpenEXR file in memory: encode_exr checks the layout and date, header_of
 * builds the header, stored_values puts the values in stored form and frame_buffer_of describes
 * them as slices for Imf::OutputFile, which writes into a MemoryStream. The file is closed in an
 * inner scope before the stream's bytes are taken, so that OpenEXR has finished writing. Any
 * exception from OpenEXR becomes a one-line encoding failure.
 */
#include "image/encoders/exr_encoder.h"

#include "image/encoders/encoder_support.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfThreading.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace krender {

namespace {

const char* const format_name = "EXR";

// A file in memory that OpenEXR writes to; it seeks back to fill in the
// table of line offsets once the lines are written.
class MemoryStream : public Imf::OStream {
  public:
    MemoryStream() : Imf::OStream("memory") {}

    // Writes at position_, growing the buffer only when the write runs past its end, so a write
    // after seekp back overwrites bytes in place.
    void write(const char data[], int size) override {
        const auto length = static_cast<std::size_t>(size);
        const std::size_t end = position_ + length;
        if (end > bytes_.size()) {
            bytes_.resize(end);
        }
        bytes_.replace(position_, length, data, length);
        position_ = end;
    }
    std::uint64_t tellp() override { return position_; }
    void seekp(std::uint64_t position) override { position_ = static_cast<std::size_t>(position); }

    std::string take() { return std::move(bytes_); }

  private:
    std::string bytes_;
    std::size_t position_ = 0;
};

Imath::Box2i window(int x, int y, int width, int height) {
    // Corners are inclusive: x 10 with width 4 spans 10 to 13.
    return Imath::Box2i(Imath::V2i(x, y), Imath::V2i(x + width - 1, y + height - 1));
}

Imf::Header header_of(const FileLayout& layout) {
    // The display window starts at 0,0 with the shown size; the data window is the pixels' own
    // rectangle at the layout's x and y.
    const Imath::Box2i display = window(0, 0, layout.shown_width(), layout.shown_height());
    const Imath::Box2i data = window(layout.x, layout.y, layout.width, layout.height);
    Imf::Header header(display, data);
    header.compression() = layout.zip ? Imf::ZIP_COMPRESSION : Imf::NO_COMPRESSION;
    // Anything but half is stored as FLOAT; check_layout has limited the type to half or float32.
    const Imf::PixelType stored = layout.stored == PixelType::half ? Imf::HALF : Imf::FLOAT;
    for (const std::string& name : layout.channels) {
        header.channels().insert(name, Imf::Channel(stored));
    }
    // capDate is written even without a date, empty, as files made before
    // these encoders hold it.
    Imf::addCapDate(header, layout.date_time);
    if (!layout.date_time.empty()) {
        Imf::addUtcOffset(header, 0.0f);
    }
    for (const TextAttribute& attribute : layout.text) {
        header.insert(attribute.name, Imf::StringAttribute(attribute.value));
    }
    return header;
}

// The values as stored: halves rounded from the given floats, or the floats
// themselves.
struct StoredValues {
    std::vector<Imath::half> halves;
    const char* first = nullptr;
    std::size_t value_bytes = 0;
};

// float32 values are used from the caller's buffer with no copy; half values are copied, each
// float rounded to a half.
StoredValues stored_values(const FileLayout& layout, const float* given) {
    StoredValues values;
    if (layout.stored == PixelType::float32) {
        values.first = reinterpret_cast<const char*>(given);
        values.value_bytes = sizeof(float);
        return values;
    }
    // Interleaved values: 2 by 2 pixels of RGB give 12.
    const std::size_t value_count = static_cast<std::size_t>(layout.width) *
                                    static_cast<std::size_t>(layout.height) *
                                    layout.channels.size();
    values.halves.assign(given, given + value_count);
    values.first = reinterpret_cast<const char*>(values.halves.data());
    values.value_bytes = sizeof(Imath::half);
    return values;
}

Imf::FrameBuffer frame_buffer_of(const FileLayout& layout, const Imf::Header& header,
                                 const StoredValues& values) {
    const Imf::PixelType stored = layout.stored == PixelType::half ? Imf::HALF : Imf::FLOAT;
    // Each channel's slice starts at its own offset inside a pixel and steps a whole pixel and a
    // whole row: for RGBA half a pixel is 8 bytes and channel 2 starts at byte 4. Passing the data
    // window to Slice::Make makes the first value belong to the window's top-left pixel.
    const std::size_t pixel_bytes = values.value_bytes * layout.channels.size();
    const std::size_t row_bytes = pixel_bytes * static_cast<std::size_t>(layout.width);
    Imf::FrameBuffer frame;
    for (std::size_t channel = 0; channel < layout.channels.size(); ++channel) {
        const char* const first_value = values.first + channel * values.value_bytes;
        frame.insert(
            layout.channels[channel],
            Imf::Slice::Make(stored, first_value, header.dataWindow(), pixel_bytes, row_bytes));
    }
    return frame;
}

// Blocks of lines are compressed on every core. Each block is compressed on
// its own and written in order, so the file is the same bytes for any count.
int compressing_threads() {
    // The static sets OpenEXR's global thread count once, on the first call in the process.
    static const int threads = [] {
        const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        Imf::setGlobalThreadCount(cores);
        return cores;
    }();
    return threads;
}

} // namespace

std::string encode_exr(const FileLayout& layout, const void* pixels) {
    check_layout(layout, pixels, format_name, {PixelType::half, PixelType::float32},
                 any_channel_count);
    // The result is not used: the call is there to throw on a malformed date before anything is
    // written.
    checked_date(layout, format_name);
    try {
        const Imf::Header header = header_of(layout);
        const StoredValues values = stored_values(layout, static_cast<const float*>(pixels));
        MemoryStream stream;
        {
            // Destroying the OutputFile at the end of this scope finishes the file, including its
            // line offsets, before take moves the bytes out.
            Imf::OutputFile file(stream, header, compressing_threads());
            file.setFrameBuffer(frame_buffer_of(layout, header, values));
            file.writePixels(layout.height);
        }
        return stream.take();
    } catch (const std::exception& error) {
        // encoding_failed does not return, so this path needs no return value.
        encoding_failed(format_name, error.what());
    }
}

} // namespace krender
