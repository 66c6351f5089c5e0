#include "image/canvas.h"

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace krender {

namespace {

// DejaVu ships with Debian (fonts-dejavu-core); OpenImageIO finds it by name.
const char* const label_font = "DejaVuSans";
const float strip_colour[4] = {0.02f, 0.02f, 0.02f, 1.0f};
const float text_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// The image's pixels as an OpenImageIO buffer in the same coordinates,
// without a copy.
OIIO::ImageBuf wrap(Image& image) {
    const Region& r = image.region();
    OIIO::ImageSpec header(r.width(), r.height(), 4, OIIO::TypeDesc::FLOAT);
    header.x = r.x0;
    header.y = r.y0;
    return OIIO::ImageBuf(header, &image.at(r.x0, r.y0));
}

OIIO::ROI roi_of(const Region& r) {
    return OIIO::ROI(r.x0, r.x1, r.y0, r.y1);
}

bool draw_text(OIIO::ImageBuf& buffer, const Region& strip, const std::string& text) {
    const int font_size = std::max(8, strip.height() * 5 / 8);
    const int left = strip.x0 + strip.height() / 3;
    const int baseline = strip.y0 + strip.height() * 3 / 4;
    return OIIO::ImageBufAlgo::render_text(buffer, left, baseline, text, font_size, label_font,
                                           text_colour, OIIO::ImageBufAlgo::TextAlignX::Left,
                                           OIIO::ImageBufAlgo::TextAlignY::Baseline, 0,
                                           roi_of(strip));
}

// Panels fill rows left to right, top to bottom, each below its label strip.
struct Grid {
    int columns, panel_width, panel_height, label_height;

    PanelPlace place(int index, const std::string& label) const {
        const int x0 = (index % columns) * panel_width;
        const int y0 = (index / columns) * (label_height + panel_height) + label_height;
        const Region pixels{x0, y0, x0 + panel_width, y0 + panel_height};
        return {pixels, Region{x0, y0 - label_height, pixels.x1, y0}, label};
    }
};

} // namespace

CanvasLayout frame_canvas(int frame_width, int frame_height, const Region& region) {
    return {Placement{region, frame_width, frame_height}, {}, {PanelPlace{region, {}, ""}}};
}

CanvasLayout sheet_canvas(int panel_width, int panel_height,
                          const std::vector<std::string>& labels) {
    const int count = static_cast<int>(labels.size());
    const int label_height = std::clamp(panel_width / 16, 16, 48);
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const int rows = (count + columns - 1) / columns;
    const int row_height = label_height + panel_height;
    const Region sheet{0, 0, columns * panel_width, rows * row_height};
    const Grid grid{columns, panel_width, panel_height, label_height};

    CanvasLayout layout{Placement{sheet, sheet.width(), sheet.height()}, {}, {}};
    for (int row = 0; row < rows; ++row) {
        layout.strips.push_back({0, row * row_height, sheet.x1, row * row_height + label_height});
    }
    for (int index = 0; index < count; ++index) {
        layout.panels.push_back(grid.place(index, labels[static_cast<std::size_t>(index)]));
    }
    return layout;
}

void check_labels_can_be_drawn() {
    Image probe(Region{0, 0, 16, 16});
    OIIO::ImageBuf buffer = wrap(probe);
    if (!draw_text(buffer, probe.region(), "0")) {
        OIIO::geterror(); // clear it; the reason is always the font
        throw std::runtime_error(std::string("cannot draw labels: OpenImageIO finds no font '") +
                                 label_font + "' (Debian package fonts-dejavu-core)");
    }
}

Image blank_canvas(const CanvasLayout& layout) {
    Image canvas(layout.placement.region);
    OIIO::ImageBuf buffer = wrap(canvas);
    for (const Region& strip : layout.strips) {
        OIIO::ImageBufAlgo::fill(buffer, strip_colour, roi_of(strip));
    }
    for (const PanelPlace& panel : layout.panels) {
        if (!panel.label.empty() && !draw_text(buffer, panel.label_strip, panel.label)) {
            throw std::runtime_error("cannot draw the label '" + panel.label +
                                     "': " + OIIO::geterror());
        }
    }
    return canvas;
}

} // namespace krender
