#include "preview/messages.h"

#include "common/text.h"
#include "preview/command_text.h"
#include "settings/parameters.h"

#include <nlohmann/json.hpp>

namespace krender::preview {

std::string settings_message(const SettingsEdit& edit, const PreviewSetup& setup) {
    const kelmora_params& lens = edit.settings.lens;
    const Settings settings = setup.with_lens(lens);
    nlohmann::json message = {
        {"generation", edit.generation},
        {"pinhole", edit.settings.pinhole},
        {"query", page_query(edit.settings)},
        {"command", render_command(settings, setup.job_for(lens))},
    };
    for (const Parameter& row : parameters()) {
        if (row.page == PageUse::control) {
            message[row.name] = page_text(row, settings);
        } else if (row.page == PageUse::shown) {
            message[row.name] = std::stoll(parameter_text(row, settings));
        }
    }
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

std::string server_event(const char* name, const std::string& message) {
    return std::string("event: ") + name + "\ndata: " + message + "\n\n";
}

} // namespace krender::preview
