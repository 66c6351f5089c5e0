/*
 * Reads a warp's plate into FloatPixels. The whole image is read as floats and cropped to its
 * display window. It is then moved so that window starts at 0,0, given an alpha channel of 1 if it
 * has none, and copied out into a flat vector. Any failure calls fail with the path and
 * OpenImageIO's first message line.
 */
#include "image/module/plate_files.h"

#include "common/errors.h"
#include "image/module/image_files.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <numeric>
#include <vector>

namespace krender {

namespace {

// The plate as floats over its display window, its origin at 0,0.
OIIO::ImageBuf plate_over_display_window(const std::string& path) {
    OIIO::ImageBuf read(path);
    // Forcing the read into memory as FLOAT makes localpixels valid later and lets it be treated
    // as floats.
    if (!read.read(0, 0, true, OIIO::TypeDesc::FLOAT)) {
        fail(path, "cannot read its pixels: " + first_line(read.geterror()));
    }
    OIIO::ImageBuf plate = read;
    // The crop is done only when the data window differs from the display window, so the usual
    // case skips a copy.
    if (read.roi() != read.roi_full()) {
        plate = OIIO::ImageBufAlgo::crop(read, read.roi_full());
    }
    // Both the origin and the full window are reset so the copied values are indexed from 0,0 with
    // no offset.
    plate.set_origin(0, 0);
    plate.set_full(0, plate.spec().width, 0, plate.spec().height, 0, 1);
    return plate;
}

// With an alpha channel of 1 where the image has none.
OIIO::ImageBuf with_alpha(const OIIO::ImageBuf& plate, const std::string& path) {
    if (plate.spec().alpha_channel >= 0) {
        return plate;
    }
    // For RGB, order becomes {0,1,2,-1} and values {0,0,0,1}. The -1 fills the new fourth channel
    // with its value, 1, and the three source channels are copied as they are.
    const int colours = plate.nchannels();
    std::vector<int> order(static_cast<std::size_t>(colours));
    std::iota(order.begin(), order.end(), 0);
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

} // namespace

FloatPixels read_plate_pixels(const std::string& path) {
    const OIIO::ImageBuf plate = with_alpha(plate_over_display_window(path), path);
    const OIIO::ImageSpec& spec = plate.spec();
    FloatPixels read;
    read.width = spec.width;
    read.height = spec.height;
    read.channels = spec.channelnames;
    read.alpha_channel = spec.alpha_channel;
    // localpixels holds interleaved floats, so width × height × nchannels values cover the whole
    // plate.
    const auto* first = static_cast<const float*>(plate.localpixels());
    read.values.assign(first,
                       first + spec.image_pixels() * static_cast<std::size_t>(spec.nchannels));
    return read;
}

} // namespace krender
