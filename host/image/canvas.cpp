/*
 * Lays out the image a render writes and paints its empty form. frame_canvas gives a single
 * unlabelled panel covering the frame region, while sheet_canvas arranges one panel per label in a
 * grid of ceil(sqrt(count)) columns, with one dark strip per row above its panels. blank_canvas
 * then builds the image over the layout's region, fills every strip and draws each non-empty label
 * through image_module(). check_labels_can_be_drawn raises the same kind of error early, so a
 * sheet can be refused before any rendering.
 */
#include "image/canvas.h"

#include "image/image_module.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace krender {

namespace {

const mi_color strip_colour{0.02f, 0.02f, 0.02f, 1.0f};

void fill(Image& canvas, const Region& strip) {
    for (int y = strip.y0; y < strip.y1; ++y) {
        // Fills strip.width() pixels from the row's first pixel, so each row of the strip must be
        // contiguous pixels within the canvas.
        std::fill(&canvas.at(strip.x0, y), &canvas.at(strip.x0, y) + strip.width(), strip_colour);
    }
}

// Panels fill rows left to right, top to bottom, each below its label strip.
struct Grid {
    int columns, panel_width, panel_height, label_height;

    PanelPlace place(int index, const std::string& label) const {
        // Example with 3 columns: index 4 sits in column 1, row 1, so x0 = panel_width and y0 =
        // (label_height + panel_height) + label_height.
        const int x0 = (index % columns) * panel_width;
        const int y0 = (index / columns) * (label_height + panel_height) + label_height;
        const Region pixels{x0, y0, x0 + panel_width, y0 + panel_height};
        return {pixels, Region{x0, y0 - label_height, pixels.x1, y0}, label};
    }
};

} // namespace

CanvasLayout frame_canvas(int frame_width, int frame_height, const Region& region) {
    // With no strips and an empty label, labelled() is false and blank_canvas draws nothing on it.
    return {Placement{region, frame_width, frame_height}, {}, {PanelPlace{region, {}, ""}}};
}

CanvasLayout sheet_canvas(int panel_width, int panel_height,
                          const std::vector<std::string>& labels) {
    const int count = static_cast<int>(labels.size());
    // Example: a 640-pixel panel gets a 40-pixel strip, while 1920 is held to 48.
    const int label_height = std::clamp(panel_width / 16, 16, 48);
    // Example: 5 labels give 3 columns and 2 rows, while 2 labels give 2 columns and 1 row, side
    // by side.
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
    std::string reason;
    if (!image_module().can_draw_labels(reason)) {
        throw std::runtime_error("cannot draw labels: " + reason);
    }
}

Image blank_canvas(const CanvasLayout& layout) {
    Image canvas(layout.placement.region);
    for (const Region& strip : layout.strips) {
        fill(canvas, strip);
    }
    for (const PanelPlace& panel : layout.panels) {
        std::string reason;
        if (!panel.label.empty() &&
            !image_module().draw_label(canvas, panel.label_strip, panel.label, reason)) {
            throw std::runtime_error("cannot draw the label '" + panel.label + "': " + reason);
        }
    }
    return canvas;
}

} // namespace krender
