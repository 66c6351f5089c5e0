/*
 * Reads a plate through OpenImageIO into a flat float buffer and writes a warped lens image back
 * out. Reading runs plate_over_display_window, which converts to float and brings the pixels to
 * the display window at origin 0,0, then with_alpha, which appends an opaque alpha where the image
 * has none; read_plate_pixels copies the result into a FloatPixels. Writing wraps a FloatPixels as
 * an ImageBuf, trims it for JPEG, picks the stored type from the plate's, sets the header's
 * attributes and hands the floats to the writer of the target's format.
 */
#include "oiio/module/plate_files.h"

#include "common/errors.h"
#include "oiio/module/image_files.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <numeric>
#include <vector>

namespace krender {

namespace {

// The plate as floats over its display window, its origin at 0,0.
OIIO::ImageBuf plate_over_display_window(const std::string& path) {
    OIIO::ImageBuf read(path);
    // Subimage 0, level 0, forced into memory and converted to float, so localpixels() later
    // points at floats covering the whole data window.
    if (!read.read(0, 0, true, OIIO::TypeDesc::FLOAT)) {
        fail(path, "cannot read its pixels: " + first_line(read.geterror()));
    }
    OIIO::ImageBuf plate = read;
    // Only when the data window differs from the display window: the crop keeps the display
    // window, so data outside it is dropped and display pixels the file has no data for are filled
    // with zero.
    if (read.roi() != read.roi_full()) {
        plate = OIIO::ImageBufAlgo::crop(read, read.roi_full());
    }
    // A display window at 100,100 of 1000 x 800 ends up as 0..1000 by 0..800 for both data and
    // full window, so later code indexes from zero.
    plate.set_origin(0, 0);
    plate.set_full(0, plate.spec().width, 0, plate.spec().height, 0, 1);
    return plate;
}

// With an alpha channel of 1 where the image has none.
OIIO::ImageBuf with_alpha(const OIIO::ImageBuf& plate, const std::string& path) {
    // An image that already declares an alpha channel passes through unchanged.
    if (plate.spec().alpha_channel >= 0) {
        return plate;
    }
    const int colours = plate.nchannels();
    std::vector<int> order(static_cast<std::size_t>(colours));
    std::iota(order.begin(), order.end(), 0);
    // The -1 makes the new channel a constant taken from values, 1.0; the zeros before it go
    // unused because those channels copy the source. RGB gives order {0,1,2,-1}, values {0,0,0,1},
    // names R,G,B,A.
    order.push_back(-1);
    std::vector<float> values(static_cast<std::size_t>(colours), 0.0f);
    values.push_back(1.0f);
    std::vector<std::string> names = plate.spec().channelnames;
    names.push_back("A");
    OIIO::ImageBuf added = OIIO::ImageBufAlgo::channels(plate, colours + 1, order, values, names);
    if (added.has_error()) {
        fail(path, "cannot add an alpha channel: " + first_line(added.geterror()));
    }
    return added;
}

// The stored type for the output's format: the image's where it holds it.
OIIO::TypeDesc stored_type(ImageFormat format, OIIO::TypeDesc image) {
    switch (format) {
    case ImageFormat::png:
        // PNG keeps 8-bit plates at 8 bits and stores every other type as 16 bits; EXR keeps float
        // and stores every other type as half; TIFF keeps the plate's type as it is.
        return image == OIIO::TypeDesc::UINT8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16;
    case ImageFormat::jpeg:
        return OIIO::TypeDesc::UINT8;
    case ImageFormat::exr:
        return image == OIIO::TypeDesc::FLOAT ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::HALF;
    case ImageFormat::tiff:
        return image;
    }
    return image;
}

OIIO::ImageBuf lens_buffer(const FloatPixels& lens) {
    OIIO::ImageSpec header(lens.width, lens.height, static_cast<int>(lens.channels.size()),
                           OIIO::TypeDesc::FLOAT);
    header.channelnames = lens.channels;
    header.alpha_channel = lens.alpha_channel;
    // The ImageBuf wraps the lens's float vector in place, so it is valid only while `lens` lives;
    // write_lens_file uses it within one call.
    return OIIO::ImageBuf(header, const_cast<float*>(lens.values.data()));
}

// A JPEG holds no alpha: its colour is the lens image over black, which is
// the associated colour as it is; and one or three channels only.
OIIO::ImageBuf for_format(const OIIO::ImageBuf& lens, ImageFormat format) {
    if (format != ImageFormat::jpeg) {
        return lens;
    }
    std::vector<int> colours;
    for (int channel = 0; channel < lens.nchannels(); ++channel) {
        if (channel != lens.spec().alpha_channel) {
            colours.push_back(channel);
        }
    }
    // Alpha removed, three or more colour channels keep the first three and fewer keep only the
    // first: RGBA gives RGB, grey plus alpha gives grey.
    colours.resize(colours.size() >= 3 ? 3 : 1);
    return OIIO::ImageBufAlgo::channels(lens, static_cast<int>(colours.size()), colours);
}

void write_buffer(const std::string& file, const OutputTarget& target,
                  const OIIO::ImageSpec& header, const void* pixels) {
    // The writer the target's extension names: `file` is a temporary name.
    auto output = OIIO::ImageOutput::create(target.path);
    // Any failing step (no writer, open, write, close) ends in fail(); with no writer created, the
    // message comes from OpenImageIO's global error. The pixels are given as float and the writer
    // converts them to the header's stored type.
    if (!output || !output->open(file, header) ||
        !output->write_image(OIIO::TypeDesc::FLOAT, pixels) || !output->close()) {
        fail("cannot write " + target.path,
             first_line(output ? output->geterror() : OIIO::geterror()));
    }
}

} // namespace

FloatPixels read_plate_pixels(const std::string& path) {
    const OIIO::ImageBuf plate = with_alpha(plate_over_display_window(path), path);
    const OIIO::ImageSpec& spec = plate.spec();
    FloatPixels read;
    read.width = spec.width;
    read.height = spec.height;
    read.channels = spec.channelnames;
    read.alpha_channel = spec.alpha_channel;
    const auto* first = static_cast<const float*>(plate.localpixels());
    read.values.assign(first,
                       first + spec.image_pixels() * static_cast<std::size_t>(spec.nchannels));
    return read;
}

void write_lens_file(const std::string& file, const OutputTarget& target, const FloatPixels& lens,
                     const ImageFileInfo& plate, const std::vector<TextAttribute>& text) {
    const OIIO::ImageBuf written = for_format(lens_buffer(lens), target.format);
    OIIO::ImageSpec header = written.spec();
    // The header starts as the float buffer's spec; only its stored type changes, chosen from the
    // output format and the plate's stored type.
    header.set_format(stored_type(target.format, OIIO::TypeDesc(plate.stored)));
    header.attribute("DateTime", target.date_time);
    header.attribute("oiio:ColorSpace", lens.linear ? "Linear" : "sRGB");
    if (target.format == ImageFormat::exr || target.format == ImageFormat::tiff) {
        header.attribute("compression", "zip");
    }
    if (target.jpeg_quality != 0) {
        header.attribute("CompressionQuality", target.jpeg_quality);
    }
    // Set last, text attributes replace any attribute above that has the same name.
    for (const TextAttribute& attribute : text) {
        header.attribute(attribute.name, attribute.value);
    }
    write_buffer(file, target, header, written.localpixels());
}

} // namespace krender
