// What the preview page changes: the lens parameters, and whether the
// pinhole view shows beside the lens. The page sends them as a URL query;
// they are read with the command line's own lens flags and checks.
#ifndef KELMORA_PREVIEW_PAGE_SETTINGS_H
#define KELMORA_PREVIEW_PAGE_SETTINGS_H

#include "host_api.h"

#include <cstdint>
#include <map>
#include <string>

namespace krender::preview {

struct PageSettings {
    kelmora_params lens{};
    bool pinhole = false;
};

// Bit for bit: a NaN equals the same NaN, and 0 does not equal -0.
bool same_settings(const PageSettings& a, const PageSettings& b);

// A URL query's names and values, decoded, in order.
using PageParameters = std::multimap<std::string, std::string>;

// Reads amount, scale_x, scale_y, scale_z (numbers, as --amount and
// --scale-x take them), clip (on, off or a whole number, as --clip,
// --no-clip and --clip-value) and pinhole (on or off) over `settings`; a
// parameter not given keeps its value. Returns an empty string, or the
// one-line reason the parameters were refused (an unknown or repeated name,
// a bad value); `settings` is then left as it was.
std::string read_page_settings(const PageParameters& parameters, PageSettings& settings);

// The settings as a URL query, every parameter given, each number written so
// that it reads back to the same bits.
std::string page_query(const PageSettings& settings);

// clip_outside as the page shows it: "on" for 1, "off" for 0, else the number.
std::string clip_text(std::int32_t clip_outside);

} // namespace krender::preview

#endif
