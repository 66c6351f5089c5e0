/*
 * Draws label text into an Image by wrapping its pixels as an OpenImageIO buffer and rendering
 * text into one strip of it. Both public functions go through wrap and then draw_text, and report
 * a failure through the reason string. label_font_found runs the same drawing on a small throwaway
 * image so that a missing font shows up before any real label is drawn.
 */
#include "image/module/labels.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>

namespace krender {

namespace {

// DejaVu ships with Debian (fonts-dejavu-core); OpenImageIO finds it by name.
const char* const label_font = "DejaVuSans";
const float text_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The image's pixels as an OpenImageIO buffer in the same coordinates,
// without a copy.
OIIO::ImageBuf wrap(Image& image) {
    // The buffer has four float channels per pixel and points at the image's first pixel, so
    // drawing writes straight into the Image. OpenImageIO uses its default strides, reading rows
    // of width × 4 floats from there.
    const Region& r = image.region();
    OIIO::ImageSpec header(r.width(), r.height(), 4, OIIO::TypeDesc::FLOAT);
    // Putting the buffer's origin at the region's corner lets strip coordinates, which are in the
    // canvas's frame, be used unchanged.
    header.x = r.x0;
    header.y = r.y0;
    return OIIO::ImageBuf(header, &image.at(r.x0, r.y0));
}

bool draw_text(OIIO::ImageBuf& buffer, const Region& strip, const std::string& text) {
    // For a 32-pixel strip: font size 20, left edge x0 + 10, baseline y0 + 24. A strip 8 high
    // gives 5, which is raised to the floor of 8.
    const int font_size = std::max(8, strip.height() * 5 / 8);
    const int left = strip.x0 + strip.height() / 3;
    const int baseline = strip.y0 + strip.height() * 3 / 4;
    // The ROI clips the text to the strip, so text too long for it is cut off rather than drawn
    // over neighbouring rows.
    return OIIO::ImageBufAlgo::render_text(buffer, left, baseline, text, font_size, label_font,
                                           text_colour, OIIO::ImageBufAlgo::TextAlignX::Left,
                                           OIIO::ImageBufAlgo::TextAlignY::Baseline, 0,
                                           OIIO::ROI(strip.x0, strip.x1, strip.y0, strip.y1));
}

} // namespace

bool label_font_found(std::string& reason) {
    // A probe of 16 by 16 pixels is large enough for the one-character test draw.
    Image probe(Region{0, 0, 16, 16});
    OIIO::ImageBuf buffer = wrap(probe);
    if (!draw_text(buffer, probe.region(), "0")) {
        OIIO::geterror(); // clear it; the reason is always the font
        reason = std::string("OpenImageIO finds no font '") + label_font +
                 "' (Debian package fonts-dejavu-core)";
        return false;
    }
    return true;
}

bool draw_label_text(Image& canvas, const Region& strip, const std::string& text,
                     std::string& reason) {
    OIIO::ImageBuf buffer = wrap(canvas);
    if (!draw_text(buffer, strip, text)) {
        reason = OIIO::geterror();
        return false;
    }
    return true;
}

} // namespace krender
