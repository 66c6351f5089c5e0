/*
 * Rebuilds the preview's render command from the one its image records, then appends the depth,
 * the JPEG quality and the output path taken from the settings and the job.
 */
#include "preview/command_text.h"

#include "common/text.h"
#include "job/recorded_settings.h"
#include "settings/parameters.h"

namespace krender::preview {

namespace {

// A value that starts with '-' would read as a flag of its own.
std::string flag_word(ParamId id, const std::string& value) {
    // Joining with "=" keeps a value such as "-a.png" bound to its flag; any other value follows a
    // space.
    const char* joint = !value.empty() && value.front() == '-' ? "=" : " ";
    return " " + std::string(parameter(id).flag) + joint + shell_word(value);
}

} // namespace

std::string render_command(const Settings& settings, const FrameJob& job) {
    std::string command = recorded_command(job.header);
    // When exr_float is set, it takes precedence over a given depth and is written as "float".
    if (settings.exr_float || !settings.depth.empty()) {
        command += flag_word(ParamId::depth, settings.exr_float ? "float" : settings.depth);
    }
    if (settings.jpeg_quality != 0) {
        command += flag_word(ParamId::jpeg_quality, std::to_string(settings.jpeg_quality));
    }
    return command + flag_word(ParamId::out, job.target.path);
}

} // namespace krender::preview
