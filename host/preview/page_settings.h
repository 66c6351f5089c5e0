// What the preview page changes: the parameters the table marks as page
// controls (the lens's), and whether the pinhole view shows beside the lens.
// The page sends them as a URL query; each is read through the parameter
// table with the command line's own checks, without a second parser.
#ifndef KELMORA_PREVIEW_PAGE_SETTINGS_H
#define KELMORA_PREVIEW_PAGE_SETTINGS_H

#include "host_api.h"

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

// Reads the page's controls and pinhole (on or off) over `settings`; a
// parameter not given keeps its value. Throws UsageError with the one-line
// reason the parameters were refused (an unknown or repeated name, a bad
// value); `settings` is then left as it was.
void read_page_settings(const PageParameters& parameters, PageSettings& settings);

// The names the page sends, for a reason to list: "amount, ..., and pinhole".
std::string page_parameter_names();

// The settings as a URL query, every parameter given, each number written so
// that it reads back to the same bits.
std::string page_query(const PageSettings& settings);

// The page's controls, as JSON: for each, its key, the help, and either the
// slider's span or the words that stand for values.
std::string page_controls_json();

} // namespace krender::preview

#endif
