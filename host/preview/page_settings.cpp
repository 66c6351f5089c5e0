#include "preview/page_settings.h"

#include "cli/command_line.h"
#include "common/text.h"

#include <cstring>
#include <vector>

namespace krender::preview {

namespace {

// Long enough for any number the lens takes, short enough to quote in a
// reason without flooding it.
const std::size_t longest_value = 64;

struct LensParameter {
    const char* name;
    const char* flag;
};

const LensParameter number_parameters[] = {{"amount", "--amount"},
                                           {"scale_x", "--scale-x"},
                                           {"scale_y", "--scale-y"},
                                           {"scale_z", "--scale-z"}};

bool printable(const std::string& text) {
    for (const char c : text) {
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

// A name is echoed in a reason only when it is short and printable.
std::string shown_name(const std::string& name) {
    return name.size() <= 32 && printable(name) ? "'" + name + "'" : "with an unreadable name";
}

std::string value_problem(const std::string& value) {
    if (value.size() > longest_value) {
        return "the value is longer than " + std::to_string(longest_value) + " characters";
    }
    if (!printable(value)) {
        return "the value holds spaces or characters outside printable ASCII";
    }
    return "";
}

// The command line names its flags in its reasons; the page knows parameters.
std::string reason_for(const std::string& name, const std::string& flag, std::string problem) {
    const std::string prefix = flag + ": ";
    if (problem.compare(0, prefix.size(), prefix) == 0) {
        problem.erase(0, prefix.size());
    }
    return name + ": " + problem;
}

std::vector<std::string> lens_flags(const std::string& name, const std::string& value,
                                    std::string& flag) {
    if (name == "clip") {
        flag = "--clip-value";
        if (value == "on") {
            return {"--clip"};
        }
        if (value == "off") {
            return {"--no-clip"};
        }
        return {flag + "=" + value};
    }
    for (const LensParameter& parameter : number_parameters) {
        if (name == parameter.name) {
            flag = parameter.flag;
            return {flag + "=" + value};
        }
    }
    return {};
}

std::string read_pinhole(const std::string& value, bool& pinhole) {
    if (value != "on" && value != "off") {
        return "pinhole: expects on or off, not '" + value + "'";
    }
    pinhole = value == "on";
    return "";
}

// Only a known name is echoed as it is; the value is checked before the
// flags see it, so that a reason never quotes a control character.
std::string read_one(const std::string& name, const std::string& value, PageSettings& settings) {
    std::string flag;
    const std::vector<std::string> flags = lens_flags(name, value, flag);
    if (flags.empty() && name != "pinhole") {
        return "unknown parameter " + shown_name(name) +
               " (the page sends amount, scale_x, scale_y, scale_z, clip and pinhole)";
    }
    const std::string problem = value_problem(value);
    if (!problem.empty()) {
        return name + ": " + problem;
    }
    if (name == "pinhole") {
        return read_pinhole(value, settings.pinhole);
    }
    const std::string refused = parse_lens_flags(flags, settings.lens);
    return refused.empty() ? "" : reason_for(name, flag, refused);
}

} // namespace

bool same_settings(const PageSettings& a, const PageSettings& b) {
    return std::memcmp(&a.lens, &b.lens, sizeof a.lens) == 0 && a.pinhole == b.pinhole;
}

std::string read_page_settings(const PageParameters& parameters, PageSettings& settings) {
    PageSettings read = settings;
    for (auto entry = parameters.begin(); entry != parameters.end(); ++entry) {
        if (parameters.count(entry->first) > 1) {
            return entry->first.size() <= 32 && printable(entry->first)
                       ? entry->first + ": given more than once"
                       : "a parameter is given more than once";
        }
        const std::string problem = read_one(entry->first, entry->second, read);
        if (!problem.empty()) {
            return problem;
        }
    }
    settings = read;
    return "";
}

std::string clip_text(std::int32_t clip_outside) {
    return clip_outside == 1 ? "on" : clip_outside == 0 ? "off" : std::to_string(clip_outside);
}

std::string page_query(const PageSettings& settings) {
    const kelmora_params& lens = settings.lens;
    std::string query =
        "amount=" + exact_text(lens.amount) + "&scale_x=" + exact_text(lens.scale_x) +
        "&scale_y=" + exact_text(lens.scale_y) + "&scale_z=" + exact_text(lens.scale_z) +
        "&clip=" + clip_text(lens.clip_outside) + "&pinhole=" + (settings.pinhole ? "on" : "off");
    // A query reads '+' as a space.
    std::string encoded;
    for (const char c : query) {
        encoded += c == '+' ? std::string("%2B") : std::string(1, c);
    }
    return encoded;
}

} // namespace krender::preview
