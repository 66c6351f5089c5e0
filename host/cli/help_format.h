// kelmora-render's --help layout: CLI11's groups and options, each line
// wrapped within 80 columns, an option's default shown after its value's
// name, and nothing of CLI11's own notes on which flags exclude which.
#ifndef KELMORA_RENDER_CLI_HELP_FORMAT_H
#define KELMORA_RENDER_CLI_HELP_FORMAT_H

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace krender {

// The widest line --help prints.
constexpr std::size_t help_columns = 80;

// `text` wrapped into lines no wider than `columns`, for a first line that starts after `indent`
// characters already on it and the others indented by `indent` spaces. Breaks fall at spaces (a
// word wider than a whole line is broken inside it). Every line ends in a newline; line breaks in
// `text` are kept, and a line that starts with spaces keeps them, its own continuation lines
// indented as far.
std::string wrapped(const std::string& text, std::size_t indent,
                    std::size_t columns = help_columns);

class HelpFormatter : public CLI::Formatter {
  public:
    HelpFormatter();
    std::string make_group(std::string group, bool is_positional,
                           std::vector<const CLI::Option*> options) const override;
    std::string make_option(const CLI::Option* option, bool is_positional) const override;
    std::string make_option_opts(const CLI::Option* option) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
};

} // namespace krender

#endif
