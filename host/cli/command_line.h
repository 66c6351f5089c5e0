// kelmora-render's command line, read through the parameter table into
// settings, and from them into the plan of the run.
#ifndef KELMORA_RENDER_CLI_COMMAND_LINE_H
#define KELMORA_RENDER_CLI_COMMAND_LINE_H

#include "job/run_plan.h"

#include <optional>
#include <string>

namespace krender {

// --version: the plug-in and shader whose version to show besides the
// renderer's own.
struct VersionQuery {
    std::string plugin, shader;
};

// Either a plan to carry out, a version query, or an exit code with what to
// print: the help (for standard output, exit code 0), or the one line that
// refuses the command line (for standard error, exit code 2).
struct ParsedCommandLine {
    std::optional<RunPlan> plan;
    std::optional<VersionQuery> version;
    int exit_code = 0;
    std::string help;
    std::string refusal;
};

ParsedCommandLine parse_command_line(int argc, char** argv);

} // namespace krender

#endif
