/*
 * Parses flag text into a KeyedValue, either one constant key or keys in frame order with an
 * optional easing, and evaluates it at any frame. parse splits off the text after the last ':' as
 * the easing and treats the value as keyed if an '@' remains. It then hands the rest to keys_of or
 * constant_of, and every refusal goes through refuse_usage with the flag's name. at finds the
 * surrounding keys with a binary search and holds the end values outside them. Between two keys it
 * blends them in double through eased and between.
 */
#include "shot/keyed_value.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "common/text.h"
#include "shot/frame_range.h"

#include <algorithm>
#include <cmath>

namespace krender {

namespace {

struct NamedEasing {
    const char* name;
    Easing easing;
};
// These are the names accepted after ':'. easing_named compares them exactly, so case and spacing
// must match.
const NamedEasing easing_names[] = {{"linear", Easing::linear},
                                    {"ease", Easing::ease},
                                    {"ease-in", Easing::ease_in},
                                    {"ease-out", Easing::ease_out}};

// How the flag's values are written, for its messages.
std::string value_form(std::size_t components) {
    return components == 1 ? "VALUE" : "X,Y,Z";
}

std::string syntax(std::size_t components) {
    const std::string value = value_form(components);
    return "expects " + value + " or keys " + value + "@FRAME,... with an optional " +
           ":linear, :ease, :ease-in or :ease-out";
}

Easing easing_named(const std::string& flag, const std::string& name) {
    for (const NamedEasing& named : easing_names) {
        if (name == named.name) {
            return named.easing;
        }
    }
    refuse_usage(flag, "unknown easing ':" + name + "': use :linear, :ease, :ease-in or :ease-out");
}

float number_in(const std::string& flag, const std::string& text, const std::string& part,
                std::size_t components) {
    float number = 0.0f;
    if (!parse_float(part, number)) {
        refuse_usage(flag,
                     "'" + part + "' in '" + text + "' is not a number; " + syntax(components));
    }
    return number;
}

// The key "X,Y,Z@FRAME" made of `parts` (the text split at its commas): the
// frame follows the only '@', in the last part.
KeyedValue::Key key_of(const std::string& flag, const std::string& text,
                       std::vector<std::string> parts) {
    // Checking only parts.back() for '@' is not enough. Counting '@' in the joined parts also
    // refuses an '@' in an earlier component, as in "1@2,3,4@5" read as one three-part key.
    const std::string joined = joined_text(parts, ",");
    const std::string::size_type at = parts.back().find('@');
    if (at == std::string::npos || std::count(joined.begin(), joined.end(), '@') != 1) {
        refuse_usage(flag,
                     "'" + joined + "' in '" + text + "' is not one key; " + syntax(parts.size()));
    }
    // The frame text is cut from the last component before the numbers are read, so "2,1,5@48"
    // gives components 2, 1 and 5 and frame 48.
    const std::string frame = parts.back().substr(at + 1);
    parts.back().erase(at);
    KeyedValue::Key key;
    for (const std::string& number : parts) {
        key.value.push_back(number_in(flag, text, number, parts.size()));
    }
    // Only keys must be finite; constant_of has no such check, so a constant value may be any
    // float.
    const bool finite = std::all_of(key.value.begin(), key.value.end(),
                                    [](float component) { return std::isfinite(component); });
    if (!finite) {
        refuse_usage(flag, "the key '" + joined + "' in '" + text + "' must be finite");
    }
    // parse_frame_number refuses signs and spaces, so "0@-1" fails here.
    if (!parse_frame_number(frame, key.frame)) {
        refuse_usage(flag, "the key '" + joined + "' in '" + text + "' needs a frame from 0 to " +
                               std::to_string(largest_frame));
    }
    return key;
}

void check_order(const std::string& flag, const std::string& text,
                 const std::vector<KeyedValue::Key>& keys) {
    // Comparing neighbours is enough: if each pair rises strictly, the whole list rises strictly,
    // which the upper_bound in at relies on.
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const int before = keys[i - 1].frame;
        const int frame = keys[i].frame;
        if (frame == before) {
            refuse_usage(flag,
                         "frame " + std::to_string(frame) + " is keyed twice in '" + text + "'");
        }
        if (frame < before) {
            refuse_usage(flag, "the keys in '" + text + "' must be in frame order: frame " +
                                   std::to_string(frame) + " comes after frame " +
                                   std::to_string(before));
        }
    }
}

std::vector<KeyedValue::Key> keys_of(const std::string& flag, const std::string& text,
                                     const std::string& keys_text, std::size_t components) {
    const std::vector<std::string> parts = split_text(keys_text, ",");
    // The comma-split parts must divide into whole keys. For a vector flag, "0,1,5@1,2,1,5@48" has
    // 6 parts, making two keys of three, while a 4-part text is refused.
    if (parts.size() % components != 0) {
        refuse_usage(flag, "'" + text + "' " + syntax(components));
    }
    std::vector<KeyedValue::Key> keys;
    // Each slice of `components` parts becomes one key, with its '@' expected in the last part.
    for (std::size_t first = 0; first < parts.size(); first += components) {
        const std::vector<std::string> key_parts(
            parts.begin() + static_cast<std::ptrdiff_t>(first),
            parts.begin() + static_cast<std::ptrdiff_t>(first + components));
        keys.push_back(key_of(flag, text, key_parts));
    }
    check_order(flag, text, keys);
    return keys;
}

KeyedValue::Key constant_of(const std::string& flag, const std::string& text,
                            std::size_t components) {
    // A constant has no '@', so its parts are just the numbers; a scalar flag given "1,2" is
    // refused by the count.
    const std::vector<std::string> parts = split_text(text, ",");
    if (parts.size() != components) {
        refuse_usage(flag, "'" + text + "' " + syntax(components));
    }
    KeyedValue::Key key;
    for (const std::string& part : parts) {
        key.value.push_back(number_in(flag, text, part, components));
    }
    return key;
}

// The value `share` of the way from `from` to `to`, each component worked
// out in double and rounded to float once. Equal components stay exact.
KeyedValue::Components between(const KeyedValue::Components& from, const KeyedValue::Components& to,
                               double share) {
    KeyedValue::Components value(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
        const auto start = static_cast<double>(from[i]);
        const double change = static_cast<double>(to[i]) - start;
        value[i] = static_cast<float>(start + change * share);
    }
    return value;
}

} // namespace

double eased(Easing easing, double t) {
    switch (easing) {
    case Easing::linear:
        return t;
    case Easing::ease:
        // Smoothstep gives 0 at t 0, 0.5 at t 0.5 and 1 at t 1, with zero slope at both ends.
        return t * t * (3.0 - 2.0 * t);
    case Easing::ease_in:
        return t * t;
    case Easing::ease_out:
        // At t 0.5 this gives 0.5 * 1.5 = 0.75, against 0.25 for ease_in.
        return t * (2.0 - t);
    }
    // Reached only when easing holds a value outside the four enumerators, which then falls back
    // to linear.
    return t;
}

KeyedValue KeyedValue::parse(const std::string& flag, const std::string& text,
                             std::size_t components) {
    KeyedValue parsed;
    // rfind takes the last ':', so only one easing suffix is read. With none, colon is npos and
    // values is the whole text.
    const std::string::size_type colon = text.rfind(':');
    const std::string values = text.substr(0, colon);
    parsed.keyed_ = values.find('@') != std::string::npos;
    if (colon != std::string::npos) {
        parsed.easing_ = easing_named(flag, text.substr(colon + 1));
        // The easing name is checked before keyed-ness, so "0.5:foo" reports the unknown easing
        // rather than the missing keys.
        if (!parsed.keyed_) {
            refuse_usage(flag, "'" + text + "': an easing applies to keys only (" +
                                   value_form(components) + "@FRAME,...)");
        }
    }
    if (parsed.keyed_) {
        parsed.keys_ = keys_of(flag, text, values, components);
    } else {
        parsed.keys_.push_back(constant_of(flag, text, components));
    }
    return parsed;
}

KeyedValue::Components KeyedValue::at(int frame) const {
    // upper_bound finds the first key after `frame`. For keys at 1 and 48 with linear easing,
    // frame 24 has before at 1, after at 48, and t = 23 / 47.
    const auto after = std::upper_bound(keys_.begin(), keys_.end(), frame,
                                        [](int f, const Key& key) { return f < key.frame; });
    // A constant value's single key at frame 0 is returned here for negative frames and by the
    // branch below for all others, so it comes back unchanged either way.
    if (after == keys_.begin()) {
        return keys_.front().value;
    }
    const Key& before = *(after - 1);
    // On a key's own frame, the stored value is returned rather than blended.
    if (after == keys_.end() || before.frame == frame) {
        return before.value;
    }
    // span is never zero, because check_order refuses two keys on one frame.
    const double span = static_cast<double>(after->frame) - before.frame;
    const double t = (static_cast<double>(frame) - before.frame) / span;
    return between(before.value, after->value, eased(easing_, t));
}

std::string KeyedValue::text_at(int frame) const {
    std::string text;
    for (const float component : at(frame)) {
        text += (text.empty() ? "" : ",") + exact_text(component);
    }
    return text;
}

Vec3 KeyedVec3::at(int frame) const {
    const KeyedValue::Components components = value.at(frame);
    // Three components are present when value came from parse_keyed_vec3, which reads with
    // components 3.
    return {components[0], components[1], components[2]};
}

KeyedFloat parse_keyed_float(const std::string& flag, const std::string& text) {
    return {KeyedValue::parse(flag, text, 1)};
}

KeyedVec3 parse_keyed_vec3(const std::string& flag, const std::string& text) {
    return {KeyedValue::parse(flag, text, 3)};
}

} // namespace krender
