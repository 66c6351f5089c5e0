/*
 * Builds the JSON text the page receives. settings_message covers an edit, with each page
 * parameter as text or a number, and frame_message covers a finished frame. server_event wraps
 * either one as a server-sent event. Invalid UTF-8 in a message is replaced rather than thrown on.
 */
#include "preview/messages.h"

#include "common/text.h"
#include "preview/command_text.h"
#include "settings/parameters.h"

#include <nlohmann/json.hpp>

#include <variant>

namespace krender::preview {

std::string settings_message(const SettingsEdit& edit, const PreviewSetup& setup) {
    const kelmora_params& lens = edit.settings.lens;
    const FrameJob job = setup.job_for(lens);
    // The page shows the frame as the job resolved it: a warp's is the
    // image's own size, whatever --width and --height say.
    const FrameRender& frame = std::get<FrameRender>(job.pixels);
    Settings settings = setup.with_lens(lens);
    settings.width = frame.width;
    settings.height = frame.height;
    settings.samples_per_pixel = frame.samples_per_pixel;
    nlohmann::json message = {
        {"generation", edit.generation},
        {"pinhole", edit.settings.pinhole},
        {"query", page_query(edit.settings)},
        {"command", render_command(settings, job)},
    };
    for (const Parameter& row : parameters()) {
        if (row.page == PageUse::control) {
            message[row.name] = page_text(row, settings);
        } else if (row.page == PageUse::shown) {
            // A shown row's text is read back as an integer with stoll, which throws if the text
            // is not one.
            message[row.name] = std::stoll(parameter_text(row, settings));
        }
    }
    // dump(-1) gives compact JSON on one line, which the single data line of server_event needs.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string frame_message(const Frame& frame) {
    const Pass& pass = frame.pass;
    // The pass's size and samples under the names of the settings they stand for.
    const nlohmann::json message = {
        {"id", frame.id},
        {"generation", frame.generation},
        {"view", pass.view == View::lens ? "lens" : "pinhole"},
        {parameter(ParamId::width).name, pass.width},
        {parameter(ParamId::height).name, pass.height},
        {parameter(ParamId::spp).name, pass.samples_per_pixel},
        {"final", pass.full_quality},
        {"ms", frame.figures.milliseconds},
        {"mrays", frame.figures.mrays_per_second},
        {"blacked", frame.figures.blacked_out_share},
        {"query", frame.query},
    };
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Example: "frame" with {"id":3} gives "event: frame\ndata: {"id":3}\n\n"; the blank line ends the
// event.
std::string server_event(const char* name, const std::string& message) {
    return std::string("event: ") + name + "\ndata: " + message + "\n\n";
}

} // namespace krender::preview
