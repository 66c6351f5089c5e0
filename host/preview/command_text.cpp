#include "preview/command_text.h"

#include "common/text.h"
#include "image/output_file.h"

namespace krender::preview {

namespace {

// A value that starts with '-' would read as a flag of its own.
std::string flag_word(const char* flag, const std::string& value) {
    const char* joint = !value.empty() && value.front() == '-' ? "=" : " ";
    return " " + std::string(flag) + joint + shell_word(value);
}

} // namespace

std::string render_command(const RenderPlan& plan, const RenderFacts& facts) {
    std::string command = recorded_settings_of(plan, facts).back().value;
    if (plan.output.depth != ChannelDepth::usual) {
        command += flag_word("--depth", channel_depth_name(plan.output.depth));
    }
    if (plan.output.jpeg_quality != 0) {
        command += flag_word("--jpeg-quality", std::to_string(plan.output.jpeg_quality));
    }
    return command + flag_word("--out", plan.out);
}

} // namespace krender::preview
