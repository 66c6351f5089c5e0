#include "cli/help_format.h"

#include <algorithm>
#include <sstream>

namespace krender {

namespace {

// Where an option's description starts.
const std::size_t description_column = 26;

const char* const white_space = " \t\n\v\f\r";

// Lines no wider than `columns`, each after the first indented by `indent`
// spaces: broken at the last space before the last column (a line that
// would end exactly at it breaks a word earlier, as the help has always
// wrapped), else in the middle of a word too long for a line. A width of
// less than 20 after the indent leaves the text as it is.
std::string word_wrapped(std::string text, std::size_t columns, std::size_t indent) {
    if (columns < indent + 20) {
        return text;
    }
    const std::size_t width = columns - indent;
    std::string out;
    while (text.size() > width) {
        const std::size_t space = text.find_last_of(' ', width - 1);
        const std::size_t cut = space == std::string::npos ? width : space;
        out += text.substr(0, cut) + "\n" + std::string(indent, ' ');
        const std::size_t next = text.find_first_not_of(white_space, cut);
        text = next == std::string::npos ? std::string() : text.substr(next);
    }
    return out + text;
}

} // namespace

std::string wrapped(const std::string& text, std::size_t indent, std::size_t columns) {
    std::string out;
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        // A line that starts with spaces (an example) keeps them.
        const std::size_t leading = std::min(line.find_first_not_of(' '), line.size());
        if (leading < line.size()) {
            const std::size_t line_indent = indent + leading;
            out += std::string(first ? leading : line_indent, ' ');
            out += word_wrapped(line.substr(leading), columns, line_indent);
        }
        out += "\n";
        first = false;
    }
    return out;
}

HelpFormatter::HelpFormatter() {
    column_width(description_column);
}

std::string HelpFormatter::make_group(std::string group, bool is_positional,
                                      std::vector<const CLI::Option*> options) const {
    std::string out = group + ":\n";
    for (const CLI::Option* option : options) {
        out += make_option(option, is_positional);
    }
    return out;
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    std::string opts;
    if (!option->get_type_name().empty()) {
        opts += " " + get_label(option->get_type_name());
        // A flag's default is off; an option's shows when it is not said in words.
        if (!option->get_default_str().empty()) {
            opts += "=" + option->get_default_str();
        }
    }
    return opts;
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool is_positional) const {
    const std::string name =
        "  " + make_option_name(option, is_positional) + make_option_opts(option);
    const std::string description = make_option_desc(option);
    if (name.size() + 1 > description_column) {
        return name + "\n" + std::string(description_column, ' ') +
               wrapped(description, description_column);
    }
    return name + std::string(description_column - name.size(), ' ') +
           wrapped(description, description_column);
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    const std::string description = app->get_description();
    return description.empty() ? "" : wrapped(description, 0) + "\n";
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    const std::string footer = app->get_footer();
    return footer.empty() ? "" : wrapped(footer, 0);
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    (void)app;
    // The forms help2man knows: "Usage:" then "or:", and "Options:" over the
    // groups, which makes them the manual page's OPTIONS section.
    return "Usage: " + name + " [OPTIONS]\n   or: " + name +
           " --merge --out FILE REGION-IMAGE...\n\nOptions:\n\n";
}

} // namespace krender
