/*
 * Reads the page's query parameters into PageSettings and writes them back as a query. Each name
 * must be a page control or the pinhole toggle, given once, with a short printable value;
 * otherwise a UsageError says why, without echoing unreadable text. Settings are read into a copy,
 * so a refused query leaves the caller's settings as they were. page_query writes every control,
 * then pinhole, in table order, and page_controls_json describes the controls for the page's
 * script.
 */
#include "preview/page_settings.h"

#include "common/errors.h"
#include "settings/parameters.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace krender::preview {

namespace {

// Long enough for any number the lens takes, short enough to quote in a
// reason without flooding it.
const std::size_t longest_value = 64;

// The page's own toggle, which changes no setting of the render.
const char* const pinhole_key = "pinhole";

bool printable(const std::string& text) {
    for (const char c : text) {
        // Rejects spaces, control characters and every byte above '~', which includes any
        // non-ASCII byte whether char is signed or not.
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

// A name is echoed in a reason only when it is short and printable.
bool showable(const std::string& name) {
    return name.size() <= 32 && printable(name);
}

void check_value(const std::string& name, const std::string& value) {
    if (value.size() > longest_value) {
        refuse_usage(name,
                     "the value is longer than " + std::to_string(longest_value) + " characters");
    }
    // An empty value passes both checks.
    if (!printable(value)) {
        refuse_usage(name, "the value holds spaces or characters outside printable ASCII");
    }
}

void read_pinhole(const std::string& value, bool& pinhole) {
    // Only lowercase on and off are accepted; the value was already checked as short and
    // printable, so it is safe to quote.
    if (value != "on" && value != "off") {
        refuse_usage(pinhole_key, "expects on or off, not '" + value + "'");
    }
    pinhole = value == "on";
}

// Only a known name is echoed as it is; the value is checked before the
// table reads it, so that a reason never quotes a control character.
void read_one(const std::string& name, const std::string& value, Settings& settings,
              bool& pinhole) {
    const Parameter* row = parameter_on_page(name);
    if (row == nullptr && name != pinhole_key) {
        throw UsageError("unknown parameter " +
                         (showable(name) ? "'" + name + "'" : "with an unreadable name") +
                         " (the page sends " + page_parameter_names() + ")");
    }
    check_value(name, value);
    // A null row here can only mean the pinhole toggle.
    if (row == nullptr) {
        read_pinhole(value, pinhole);
        return;
    }
    assign_page_value(*row, settings, value);
}

nlohmann::json control_json(const Parameter& row) {
    nlohmann::json control = {{"key", row.name}, {"flag", row.flag}, {"help", row.help}};
    // A row with no words becomes a slider over its range; a row with words lists each word with
    // its value, plus the recorded name.
    if (row.words.empty()) {
        control["slider"] = {row.slider_low, row.slider_high};
        return control;
    }
    control["recorded"] = recorded_name(row);
    for (const NamedValue& named : row.words) {
        control["words"].push_back({{"word", named.word}, {"value", named.value}});
    }
    return control;
}

} // namespace

std::string page_parameter_names() {
    std::string names;
    for (const Parameter& row : parameters()) {
        if (row.page == PageUse::control) {
            names += std::string(row.name) + ", ";
        }
    }
    // Example: controls a and b give "a, b, and pinhole".
    return names + "and " + pinhole_key;
}

bool same_settings(const PageSettings& a, const PageSettings& b) {
    // The lens is compared byte for byte rather than field by field.
    return std::memcmp(&a.lens, &b.lens, sizeof a.lens) == 0 && a.pinhole == b.pinhole;
}

void read_page_settings(const PageParameters& parameters, PageSettings& settings) {
    Settings read;
    // Starts from the current lens, so any name the query leaves out keeps its value.
    read.lens = settings.lens;
    bool pinhole = settings.pinhole;
    for (auto entry = parameters.begin(); entry != parameters.end(); ++entry) {
        // count catches a repeated name at its first entry, before any of its values is read.
        if (parameters.count(entry->first) > 1) {
            throw UsageError(showable(entry->first) ? entry->first + ": given more than once"
                                                    : "a parameter is given more than once");
        }
        read_one(entry->first, entry->second, read, pinhole);
    }
    settings = PageSettings{read.lens, pinhole};
}

std::string page_query(const PageSettings& settings) {
    Settings shown;
    shown.lens = settings.lens;
    std::string query;
    for (const Parameter& row : parameters()) {
        if (row.page == PageUse::control) {
            // Values come from page_text on a Settings that holds only this lens.
            query += std::string(row.name) + "=" + page_text(row, shown) + "&";
        }
    }
    query += std::string(pinhole_key) + "=" + (settings.pinhole ? "on" : "off");
    // A query reads '+' as a space.
    std::string encoded;
    for (const char c : query) {
        // Only '+' is escaped; every other character goes out as page_text wrote it. Example: 1e+3
        // goes out as 1e%2B3.
        encoded += c == '+' ? std::string("%2B") : std::string(1, c);
    }
    return encoded;
}

std::string page_controls_json() {
    nlohmann::json controls = nlohmann::json::array();
    for (const Parameter& row : parameters()) {
        if (row.page == PageUse::control) {
            controls.push_back(control_json(row));
        }
    }
    return controls.dump();
}

} // namespace krender::preview
