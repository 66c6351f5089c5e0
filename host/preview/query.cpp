/*
 * Reads a URL query into a multimap. The query is split on each '&', and every piece goes through
 * read_pair: the name is checked before the value, ';' is refused, and the value is
 * percent-decoded. merge_parameters refuses a name seen before. Failures throw UsageError; those
 * tied to a name go through refuse_usage so the message starts with it.
 */
#include "preview/query.h"

#include "common/errors.h"

namespace krender::preview {

namespace {

const std::size_t longest_name = 32;

// Returns -1 for anything but 0-9, a-f and A-F, which decode treats as a malformed escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// False for a '%' not followed by two hex digits.
bool decode(const std::string& text, std::string& into) {
    into.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // '+' becomes a space, while "%2B" decodes to a literal '+'.
        if (text[i] == '+') {
            into += ' ';
        } else if (text[i] != '%') {
            into += text[i];
        } else if (i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            // Example: "%41" is 4 * 16 + 1 = 65.
            into += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

std::string read_name(const std::string& raw) {
    std::string name;
    if (raw.empty()) {
        throw UsageError("a parameter has no name (expected NAME=VALUE)");
    }
    // The 32-character limit and the allowed set apply to the decoded name, so an escaped
    // character outside the set is still refused.
    const bool readable =
        decode(raw, name) && name.size() <= longest_name &&
        name.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.") == std::string::npos;
    if (!readable) {
        throw UsageError("a parameter has an unreadable name (expected letters, digits and _)");
    }
    return name;
}

void read_pair(const std::string& pair, PageParameters& parameters) {
    if (pair.empty()) {
        throw UsageError("an empty parameter: parameters are separated by one '&'");
    }
    const std::size_t equals = pair.find('=');
    // The name ends at the first '=' or ';', whichever comes first; with neither, the whole pair
    // is the name. In "a;b=1" the name is "a", which then gets the ';' refusal.
    const std::string name = read_name(pair.substr(0, std::min(equals, pair.find(';'))));
    if (pair.find(';') != std::string::npos) {
        refuse_usage(name, "';' does not separate parameters: '&' does");
    }
    if (equals == std::string::npos) {
        refuse_usage(name, "has no value (expected " + name + "=VALUE)");
    }
    const std::string raw_value = pair.substr(equals + 1);
    // "a=b=c" is refused rather than read as the value "b=c".
    if (raw_value.find('=') != std::string::npos) {
        refuse_usage(name, "the value holds a second '=' (expected " + name + "=VALUE)");
    }
    std::string value;
    if (!decode(raw_value, value)) {
        refuse_usage(name, "the value holds a '%' that is not followed by two hex digits");
    }
    // Inserting through merge_parameters refuses a name repeated within the same query.
    merge_parameters(parameters, {{name, value}});
}

} // namespace

PageParameters parse_query(const std::string& query) {
    PageParameters parameters;
    // Only a wholly empty query has no pairs; "&", a leading or trailing '&', or "&&" each yield
    // an empty pair and are refused.
    if (query.empty()) {
        return parameters;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = query.find('&', start);
        // On the last piece end is npos, and substr then takes the rest of the query.
        read_pair(query.substr(start, end - start), parameters);
        if (end == std::string::npos) {
            return parameters;
        }
        start = end + 1;
    }
}

void merge_parameters(PageParameters& parameters, const PageParameters& more) {
    for (const auto& entry : more) {
        // Each entry is inserted before the next is checked, so a name twice within `more` is
        // refused as well.
        if (parameters.count(entry.first) > 0) {
            refuse_usage(entry.first, "given more than once");
        }
        parameters.insert(entry);
    }
}

} // namespace krender::preview
