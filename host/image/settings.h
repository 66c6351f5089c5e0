// The settings that decide an image's pixels, recorded in its header so that
// the file says how it was made (oiiotool --info -v shows them).
#ifndef KELMORA_RENDER_IMAGE_SETTINGS_H
#define KELMORA_RENDER_IMAGE_SETTINGS_H

#include "image/file_layout.h"

#include <string>
#include <vector>

namespace krender {

// One setting: `name` without its namespace, `value` as text (a float as the
// shortest text that reads back as exactly that float).
struct ImageSetting {
    std::string name, value;
};

// In the order they are written.
using ImageSettings = std::vector<ImageSetting>;

// The namespace of every attribute this renderer writes: "kelmora:".
extern const char* const settings_namespace;

// Adds each setting as the string attribute "kelmora:NAME": an EXR header
// attribute, a PNG text chunk.
void record_settings(const ImageSettings& settings, std::vector<TextAttribute>& text);

// The settings a header's string attributes record, in their order: every
// "kelmora:" attribute except kelmora:region and kelmora:frame, which say
// where the pixels go.
ImageSettings recorded_settings(const std::vector<TextAttribute>& attributes);

// A setting two records disagree on; "(none)" stands for an absent value.
struct SettingDifference {
    std::string name, first_value, second_value;
};

// Finds the first setting of `first` whose value `second` lacks or holds
// another value of, else the first that only `second` has; false when the two
// agree.
bool first_difference(const ImageSettings& first, const ImageSettings& second,
                      SettingDifference& found);

} // namespace krender

#endif
