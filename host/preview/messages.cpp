#include "preview/messages.h"

#include "common/text.h"
#include "preview/command_text.h"

#include <nlohmann/json.hpp>

namespace krender::preview {

std::string settings_message(const RenderRequest& request, const PreviewScene& scene) {
    const kelmora_params& lens = request.settings.lens;
    const RenderPlan& plan = *scene.plan;
    const nlohmann::json message = {
        {"generation", request.generation},
        {"amount", exact_text(lens.amount)},
        {"scale_x", exact_text(lens.scale_x)},
        {"scale_y", exact_text(lens.scale_y)},
        {"scale_z", exact_text(lens.scale_z)},
        {"clip", clip_text(lens.clip_outside)},
        {"pinhole", request.settings.pinhole},
        {"query", page_query(request.settings)},
        {"command", render_command(plan_with_lens(plan, lens), *scene.facts)},
        {"width", plan.width},
        {"height", plan.height},
        {"spp", plan.samples_per_pixel},
    };
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string frame_message(const Frame& frame) {
    const Pass& pass = frame.pass;
    const nlohmann::json message = {
        {"id", frame.id},
        {"generation", frame.generation},
        {"view", pass.view == View::lens ? "lens" : "pinhole"},
        {"width", pass.width},
        {"height", pass.height},
        {"spp", pass.samples_per_pixel},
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
