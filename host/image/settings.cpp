/*
 * Writes an image's settings as "kelmora:" string attributes and reads them back, leaving out the
 * two attributes that place pixels in a frame so the pieces of one frame compare equal.
 * first_difference() matches settings by name, ignoring their order, and reports the first
 * disagreement with both values.
 */
#include "image/settings.h"

#include <algorithm>

namespace krender {

const char* const settings_namespace = "kelmora:";

namespace {

// Where the pixels go is recorded apart: it differs between the pieces of
// one frame.
bool is_placement(const std::string& name) {
    return name == "region" || name == "frame";
}

const ImageSetting* find_setting(const ImageSettings& settings, const std::string& name) {
    const auto found =
        std::find_if(settings.begin(), settings.end(),
                     [&](const ImageSetting& setting) { return setting.name == name; });
    // The lookup is linear and the first entry of a name wins, so a name recorded twice is
    // compared by its first value.
    return found == settings.end() ? nullptr : &*found;
}

std::string value_or_none(const ImageSetting* setting) {
    return setting == nullptr ? "(none)" : setting->value;
}

// The first setting of `from` that `other` lacks or holds another value of.
bool first_mismatch(const ImageSettings& from, const ImageSettings& other, std::string& name) {
    for (const ImageSetting& setting : from) {
        const ImageSetting* match = find_setting(other, setting.name);
        if (match == nullptr || match->value != setting.value) {
            name = setting.name;
            return true;
        }
    }
    return false;
}

} // namespace

void record_settings(const ImageSettings& settings, std::vector<TextAttribute>& text) {
    for (const ImageSetting& setting : settings) {
        text.push_back({settings_namespace + setting.name, setting.value});
    }
}

ImageSettings recorded_settings(const std::vector<TextAttribute>& attributes) {
    const std::string prefix = settings_namespace;
    ImageSettings settings;
    for (const TextAttribute& attribute : attributes) {
        // Comparing only prefix.size() characters tests whether the name starts with "kelmora:"; a
        // shorter name compares unequal and is skipped.
        if (attribute.name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string name = attribute.name.substr(prefix.size());
        if (!is_placement(name)) {
            settings.push_back({name, attribute.value});
        }
    }
    return settings;
}

bool first_difference(const ImageSettings& first, const ImageSettings& second,
                      SettingDifference& found) {
    std::string name;
    // The second pass runs only when every setting of first matches, and then finds one that only
    // second has. For example, first {seed 3} against second {seed 3, quality 4} reports quality
    // with (none) and 4.
    if (!first_mismatch(first, second, name) && !first_mismatch(second, first, name)) {
        return false;
    }
    found = {name, value_or_none(find_setting(first, name)),
             value_or_none(find_setting(second, name))};
    return true;
}

} // namespace krender
