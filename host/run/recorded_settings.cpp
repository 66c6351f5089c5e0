/*
 * Builds the name and value list a rendered image records, and the command line that renders it
 * again. recorded_settings_of starts from the plan's settings with the placed camera and the last
 * panel's lens, then appends entries in a fixed order through a Recorder, which writes each
 * parameter's recorded name and its text as taken from those settings. The final "command" entry
 * is made by command_for from the entries before it: each is mapped back to its parameter's flag,
 * and entries whose names no parameter records add nothing.
 */
#include "run/recorded_settings.h"

#include "common/text.h"
#include "settings/parameters.h"

#include <filesystem>

namespace krender {

namespace {

// The scene's recorded value when no file is given; command_for drops it again, so the rebuilt
// command renders the built-in scene.
const char* const built_in_scene = "(built-in)";
// Shared by recorded_settings_of, which writes this entry, and recorded_command, which looks it
// up.
const char* const command_setting = "command";

// The settings as the image was rendered with them: the camera as placed,
// the lens of the panel that goes through it (the last one of a comparison).
Settings rendered_settings(const RenderPlan& plan, const RenderFacts& facts) {
    Settings rendered = plan.settings;
    rendered.camera = facts.camera;
    // plan.panels must hold at least one panel.
    rendered.lens = plan.panels.back().lens;
    return rendered;
}

// Holds references to the rendered settings and to the list being built, so it must not outlive
// either. The range form of add walks ParamId by its integer values, first and last included, so
// it relies on the enum's order: for instance width through spp must run width, height, spp.
struct Recorder {
    const Settings& settings;
    ImageSettings& recorded;

    void add(ParamId id) const {
        const Parameter& row = parameter(id);
        recorded.push_back({recorded_name(row), parameter_text(row, settings)});
    }
    void add(ParamId first, ParamId last) const {
        for (auto id = static_cast<int>(first); id <= static_cast<int>(last); ++id) {
            add(static_cast<ParamId>(id));
        }
    }
};

void add_plugin(const RenderPlan& plan, const RenderFacts& facts, const Recorder& recorder) {
    if (!plan.needs_plugin()) {
        return;
    }
    // Only the file name is kept; filename() drops the folder.
    recorder.recorded.push_back({"plugin", std::filesystem::path(plan.plugin).filename().string()});
    recorder.add(ParamId::shader);
    recorder.recorded.push_back({"plugin_version", std::to_string(facts.plugin_version)});
}

void add_scene(const RenderPlan& plan, const RenderFacts& facts, const Recorder& recorder) {
    if (plan.scene_file.empty()) {
        // Written directly, not through parameter_text, and with no hash after it.
        recorder.recorded.push_back({recorded_name(parameter(ParamId::scene)), built_in_scene});
        return;
    }
    recorder.add(ParamId::scene);
    recorder.recorded.push_back({"scene_sha256", facts.scene_sha256});
}

// The scene file's camera the view came from, and which frame of a shot this
// is, at which rate, where they decide the picture.
void add_shot(const RenderPlan& plan, const Recorder& recorder) {
    const Settings& settings = recorder.settings;
    if (!settings.camera_name.empty()) {
        recorder.add(ParamId::camera);
    }
    if (settings.was_given(ParamId::frames)) {
        // Records plan.frame, this render's frame number, rather than the range that was given, so
        // each frame of a shot records its own frame.
        recorder.recorded.push_back(
            {recorded_name(parameter(ParamId::frames)), std::to_string(plan.frame)});
    }
    if (settings.was_given(ParamId::fps)) {
        recorder.add(ParamId::fps);
    }
}

std::string panel_amounts(const RenderPlan& plan) {
    // Comma-joined exact text of each panel's amount, in panel order: three panels give "a,b,c".
    std::string amounts;
    for (const PanelPlan& panel : plan.panels) {
        amounts += (amounts.empty() ? "" : ",") + exact_text(panel.lens.amount);
    }
    return amounts;
}

void add_lens(const RenderPlan& plan, const Recorder& recorder) {
    if (!plan.needs_plugin()) {
        recorder.add(ParamId::no_lens);
        return;
    }
    // A sweep count of 0 means one lens amount.
    if (plan.sweep.count == 0) {
        recorder.add(ParamId::amount);
    } else {
        recorder.add(ParamId::sweep_amount);
        recorder.recorded.push_back({"panel_amounts", panel_amounts(plan)});
    }
    // Every parameter from scale_x to clip, in enum order.
    recorder.add(ParamId::scale_x, ParamId::clip);
    if (plan.compare) {
        recorder.add(ParamId::compare);
    }
    // The image plane the shader is handed; the frame's ellipse unless asked.
    if (recorder.settings.camera.fit == ImageFit::circle) {
        recorder.add(ParamId::fit);
    }
}

// A value that starts with '-' would read as a flag of its own.
std::string flag_text(const Parameter& row, const std::string& value) {
    if (row.kind == ValueKind::toggle) {
        return row.flag;
    }
    // A value such as "-0.5" is joined as flag=-0.5. Any other value, the empty one included,
    // follows a space and is quoted by shell_word where needed.
    const char* joint = !value.empty() && value.front() == '-' ? "=" : " ";
    return row.flag + std::string(joint) + shell_word(value);
}

} // namespace

ImageSettings recorded_settings_of(const RenderPlan& plan, const RenderFacts& facts) {
    const Settings rendered = rendered_settings(plan, facts);
    // The renderer entry always comes first; KELMORA_VERSION is joined onto the literal at compile
    // time.
    ImageSettings settings{{"renderer", "kelmora-render " KELMORA_VERSION}};
    const Recorder recorder{rendered, settings};
    add_plugin(plan, facts, recorder);
    add_scene(plan, facts, recorder);
    add_shot(plan, recorder);
    recorder.add(ParamId::width, ParamId::spp);
    recorder.add(ParamId::eye, ParamId::aperture);
    add_lens(plan, recorder);
    // Built from every entry before it, so the command never contains itself.
    settings.push_back({command_setting, command_for(settings)});
    return settings;
}

std::string recorded_command(const ImageSettings& settings) {
    // The first entry named "command" wins; an empty string means there is none.
    for (const ImageSetting& setting : settings) {
        if (setting.name == command_setting) {
            return setting.value;
        }
    }
    return "";
}

std::string command_for(const ImageSettings& settings) {
    std::string command = "kelmora-render";
    for (const ImageSetting& setting : settings) {
        // Null for names no parameter records, such as plugin_version or scene_sha256; those add
        // no flag.
        const Parameter* row = parameter_recorded_as(setting.name);
        // The built-in scene's marker is left out, so the command gives no scene and renders the
        // built-in one.
        const bool built_in =
            row != nullptr && row->id == ParamId::scene && setting.value == built_in_scene;
        if (row != nullptr && !built_in) {
            command += " " + flag_text(*row, setting.value);
        }
    }
    return command;
}

} // namespace krender
