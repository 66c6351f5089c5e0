#include "cli/help_format.h"

#include <sstream>

namespace krender {

namespace {

// Where an option's description starts.
const std::size_t description_column = 26;

// One paragraph (no line breaks) wrapped as wrapped() says.
void wrap_paragraph(const std::string& paragraph, std::size_t first_indent, std::size_t indent,
                    std::size_t columns, std::string& out) {
    std::istringstream words(paragraph);
    std::string word;
    std::size_t used = first_indent;
    bool line_empty = true;
    while (words >> word) {
        const std::size_t needed = (line_empty ? 0 : 1) + word.size();
        if (!line_empty && used + needed > columns) {
            out += "\n" + std::string(indent, ' ');
            used = indent;
            line_empty = true;
        }
        out += (line_empty ? "" : " ") + word;
        used += (line_empty ? 0 : 1) + word.size();
        line_empty = false;
    }
    out += "\n";
}

} // namespace

std::string wrapped(const std::string& text, std::size_t first_indent, std::size_t indent,
                    std::size_t columns) {
    std::string out;
    std::istringstream paragraphs(text);
    std::string paragraph;
    bool first = true;
    while (std::getline(paragraphs, paragraph)) {
        if (paragraph.empty()) {
            out += "\n";
            first = false;
            continue;
        }
        // A line that starts with spaces (an example) keeps them.
        const std::size_t leading = paragraph.find_first_not_of(' ');
        const std::size_t own_indent = leading == std::string::npos ? 0 : leading;
        const std::size_t start = first ? first_indent : indent + own_indent;
        out += first ? "" : std::string(indent + own_indent, ' ');
        wrap_paragraph(paragraph, start, indent + own_indent, columns, out);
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
               wrapped(description, description_column, description_column);
    }
    return name + std::string(description_column - name.size(), ' ') +
           wrapped(description, description_column, description_column);
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    const std::string description = app->get_description();
    return description.empty() ? "" : wrapped(description, 0, 0) + "\n";
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    const std::string footer = app->get_footer();
    return footer.empty() ? "" : wrapped(footer, 0, 0);
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    (void)app;
    // The forms help2man knows: "Usage:" then "or:", and "Options:" over the
    // groups, which makes them the manual page's OPTIONS section.
    return "Usage: " + name + " [OPTIONS]\n   or: " + name +
           " --merge --out FILE REGION-IMAGE...\n\nOptions:\n\n";
}

} // namespace krender
