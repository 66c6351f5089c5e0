// The image a render writes, and where each panel's pixels and label go on
// it: one frame (or a region of it), or a contact sheet of several frames,
// each under a label strip.
#ifndef KELMORA_RENDER_IMAGE_CANVAS_H
#define KELMORA_RENDER_IMAGE_CANVAS_H

#include "image/image.h"

#include <string>
#include <vector>

namespace krender {

struct PanelPlace {
    Region pixels;      // where the panel's render goes, in canvas coordinates
    Region label_strip; // where its label is drawn; empty when it has none
    std::string label;
};

struct CanvasLayout {
    // The canvas's region, and the frame its file records it in: for a
    // sheet, the sheet itself.
    Placement placement;
    std::vector<Region> strips; // filled with the strip colour, whole rows wide
    std::vector<PanelPlace> panels;

    bool labelled() const { return !strips.empty(); }
};

// The frame's region alone, as itself: one unlabelled panel.
CanvasLayout frame_canvas(int frame_width, int frame_height, const Region& region);

// One panel of panel_width x panel_height per label, each under its label
// strip (a sixteenth of the panel width, 16 to 48 pixels). Panels fill rows
// left to right, top to bottom: two go side by side, more in a near-square grid.
CanvasLayout sheet_canvas(int panel_width, int panel_height,
                          const std::vector<std::string>& labels);

// Throws std::runtime_error when labels cannot be drawn on this machine
// (no FreeType in OpenImageIO, or the font is missing), before any render.
void check_labels_can_be_drawn();

// The canvas with its strips filled and its labels drawn; every panel's
// pixels are empty until rendered. Throws std::runtime_error when a label
// cannot be drawn.
Image blank_canvas(const CanvasLayout& layout);

} // namespace krender

#endif
