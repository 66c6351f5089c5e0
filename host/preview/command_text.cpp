#include "preview/command_text.h"

#include "common/text.h"

namespace krender::preview {

namespace {

const char* depth_name(ChannelDepth depth) {
    switch (depth) {
    case ChannelDepth::bits8:
        return "8";
    case ChannelDepth::bits16:
        return "16";
    case ChannelDepth::half:
        return "half";
    case ChannelDepth::float32:
        return "float";
    case ChannelDepth::usual:
        break;
    }
    return "";
}

// A value that starts with '-' would read as a flag of its own.
std::string flag_word(const char* flag, const std::string& value) {
    const char* joint = !value.empty() && value.front() == '-' ? "=" : " ";
    return " " + std::string(flag) + joint + shell_word(value);
}

} // namespace

std::string render_command(const RenderPlan& plan, const RenderFacts& facts) {
    std::string command = recorded_settings_of(plan, facts).back().value;
    if (plan.output.depth != ChannelDepth::usual) {
        command += flag_word("--depth", depth_name(plan.output.depth));
    }
    if (plan.output.jpeg_quality != 0) {
        command += flag_word("--jpeg-quality", std::to_string(plan.output.jpeg_quality));
    }
    return command + flag_word("--out", plan.out);
}

} // namespace krender::preview
