// Label text drawn with OpenImageIO's text rendering (FreeType).
#ifndef KELMORA_RENDER_IMAGE_MODULE_LABELS_H
#define KELMORA_RENDER_IMAGE_MODULE_LABELS_H

#include "image/image.h"

#include <string>

namespace krender {

// Whether OpenImageIO finds the label font; false with the reason.
bool label_font_found(std::string& reason);

// Draws white text from the left of the strip, on its baseline three
// quarters down; false with OpenImageIO's reason when it cannot.
bool draw_label_text(Image& canvas, const Region& strip, const std::string& text,
                     std::string& reason);

} // namespace krender

#endif
