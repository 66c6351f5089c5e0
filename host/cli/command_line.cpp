/*
 * Parses the command line with CLI11, driven by the parameter table. Each row becomes either a
 * toggle or a value flag whose word spellings exclude each other. Values are kept as text, checked
 * by the table's own check, and assigned into the default settings in table order once parsing
 * succeeds. The result is help text, a version query, a run plan, or a refusal line with exit code
 * 2.
 */
#include "cli/command_line.h"

#include "cli/help_format.h"
#include "common/errors.h"
#include "common/text.h"
#include "plugin/lens_plugin.h"
#include "settings/parameters.h"

#include <CLI/CLI.hpp>

#include <array>
#include <memory>
#include <thread>

namespace krender {

namespace {

int core_count() {
    // hardware_concurrency returns 0 when the count is unknown, which gives 1 thread; any other
    // count is capped at the threads parameter's upper bound.
    const unsigned cores = std::thread::hardware_concurrency();
    const auto most = static_cast<unsigned>(parameter(ParamId::threads).high);
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, most));
}

// The value's name in the help, when the row does not give one.
const char* value_name(const Parameter& row) {
    if (row.value_name != nullptr) {
        return row.value_name;
    }
    // Falls back on the value's kind: real shows as FLOAT, whole as INT, and anything else as
    // TEXT.
    return row.kind == ValueKind::real ? "FLOAT" : row.kind == ValueKind::whole ? "INT" : "TEXT";
}

// Each value is read as text, checked as the table checks it, and put in
// place once every flag is read.
struct FlagTexts {
    std::array<std::string, parameter_count> text;
};

CLI::Validator table_check(const Parameter& row) {
    // The lambda holds the row by reference, so the row must outlive the parse. An empty string
    // from value_problem accepts the text; any other text becomes CLI11's error.
    return CLI::Validator([&row](std::string& text) { return value_problem(row, text); }, "");
}

void add_value_flag(CLI::App& app, const Parameter& row, const Settings& defaults,
                    std::string& text) {
    std::vector<CLI::Option*> spellings;
    for (const NamedValue& named : row.words) {
        spellings.push_back(app.add_flag(named.flag, named.help));
    }
    CLI::Option* option = app.add_option(row.flag, text, row.help)
                              ->type_name(value_name(row))
                              ->check(table_check(row));
    // Rows that do not show a default get an empty one, so the help prints none for them.
    option->default_str(row.shows_default ? parameter_text(row, defaults) : "");
    spellings.push_back(option);
    // The spellings of one setting exclude each other.
    for (CLI::Option* one : spellings) {
        for (CLI::Option* other : spellings) {
            if (one != other) {
                one->excludes(other);
            }
        }
    }
}

void add_flags(CLI::App& app, const Settings& defaults, FlagTexts& texts) {
    for (const Parameter& row : parameters()) {
        // option_defaults applies only to options added after it, so each row's flags land in that
        // row's help group.
        app.option_defaults()->group(row.group);
        if (row.kind == ValueKind::toggle) {
            app.add_flag(row.flag, row.help);
        } else {
            add_value_flag(app, row, defaults, texts.text[static_cast<std::size_t>(row.id)]);
        }
    }
}

// The flags given, in the table's order, into `settings`.
void apply_flags(const CLI::App& app, const FlagTexts& texts, Settings& settings) {
    for (const Parameter& row : parameters()) {
        for (const NamedValue& named : row.words) {
            // A row's word spellings are applied before its value flag; because they exclude each
            // other, at most one of them is present.
            if (app.count(named.flag) > 0) {
                assign_parameter(row, settings, std::to_string(named.value), named.flag);
            }
        }
        if (app.count(row.flag) > 0) {
            assign_parameter(row, settings, texts.text[static_cast<std::size_t>(row.id)], row.flag);
        }
    }
}

// The rows' help that is worked out only when shown.
void add_help_details(CLI::App& app) {
    for (const Parameter& row : parameters()) {
        if (row.help_detail != nullptr) {
            CLI::Option* option = app.get_option(row.flag);
            option->description(option->get_description() + row.help_detail());
        }
    }
}

std::string refusal_line(const std::string& message) {
    return "kelmora-render: " + one_line(message) + " (see --help)";
}

Settings default_settings() {
    Settings settings;
    settings.threads = core_count();
    settings.plugin = default_plugin_path();
    return settings;
}

void set_up(CLI::App& app, Settings& settings, FlagTexts& texts, bool& version) {
    // A flag given twice takes its last value, so scripts can append overrides.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.footer(help_examples() +
               "\nThe lens parameters go to the shader as given. Exit status: 0 after writing "
               "the image, 2 for a bad command line, 1 for any other failure (the output file "
               "is then left as it was).");
    app.formatter(std::make_shared<HelpFormatter>());
    add_flags(app, settings, texts);
    // Shown in the usage line, not as an option.
    app.add_option("pieces", settings.pieces, "Region images for --merge")->group("");
    // Set after the table's flags, so only help and version fall into the General group.
    app.option_defaults()->group("General");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.add_flag("--version", version,
                 "Print kelmora-render's version, and the plug-in's when it loads, and exit");
}

} // namespace

ParsedCommandLine parse_command_line(int argc, char** argv) {
    Settings settings = default_settings();
    CLI::App app{"Renders a scene (built in, or from a file) through a lens-shader plug-in, "
                 "loaded from its binary as a renderer loads it.",
                 "kelmora-render"};
    FlagTexts texts;
    bool version = false;
    set_up(app, settings, texts, version);
    ParsedCommandLine parsed;
    try {
        app.parse(argc, argv);
        // apply_flags runs only after a successful parse, so every text has already passed its
        // table check.
        apply_flags(app, texts, settings);
        // Version returns before make_run_plan, so it is answered even when the other settings
        // would make no valid plan.
        if (version) {
            parsed.version = VersionQuery{settings.plugin, settings.shader};
            return parsed;
        }
        parsed.plan = make_run_plan(settings);
    } catch (const CLI::CallForHelp&) {
        add_help_details(app);
        parsed.help = app.help();
    } catch (const CLI::ParseError& error) {
        parsed.refusal = refusal_line(error.what());
        parsed.exit_code = 2;
    } catch (const UsageError& error) {
        parsed.refusal = refusal_line(error.what());
        parsed.exit_code = 2;
    }
    return parsed;
}

} // namespace krender
