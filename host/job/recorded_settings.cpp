/*
 * Builds the list of name-value settings that an image records, and rebuilds a command line from
 * that list. A Recorder pairs the settings being recorded with the list it appends to, and turns
 * parameter rows into recorded names and texts. Each add_ helper appends one group in a fixed
 * order. Both builders end with the command entry, which is derived from every entry before it.
 * This is why add_plate_settings first removes that entry, then appends the plate entries, and
 * then builds the command again.
 */
#include "job/recorded_settings.h"

#include "common/text.h"
#include "settings/parameters.h"

#include <filesystem>

namespace krender {

namespace {

// Recorded as the scene's value when there is no scene file. command_for leaves it out, because
// there is no file to pass to the scene flag.
const char* const built_in_scene = "(built-in)";
const char* const command_setting = "command";

// The settings as the image was rendered with them: the camera as placed,
// the lens of the panel that goes through it (the last one of a comparison).
Settings rendered_settings(const Settings& settings, const FrameRender& render) {
    // A copy is made so that the recorded camera and lens are the resolved ones, not the ones
    // given on the command line.
    Settings rendered = settings;
    rendered.camera = render.camera;
    // back() expects at least one panel.
    rendered.lens = render.panels.back().lens;
    return rendered;
}

// Both members are references, so the settings and the list must outlive the Recorder. add() can
// still be const and append, because the list it refers to changes, not the reference.
struct Recorder {
    const Settings& settings;
    ImageSettings& recorded;

    void add(ParamId id) const {
        const Parameter& row = parameter(id);
        recorded.push_back({recorded_name(row), parameter_text(row, settings)});
    }
    // Inclusive range over ParamId's order, so a parameter declared between `first` and `last` is
    // recorded as well.
    void add(ParamId first, ParamId last) const {
        for (auto id = static_cast<int>(first); id <= static_cast<int>(last); ++id) {
            add(static_cast<ParamId>(id));
        }
    }
};

void add_plugin(const std::string& plugin, int32_t version, const Recorder& recorder) {
    // Only the file name of the plug-in is kept, so the folder it was loaded from does not change
    // the settings. For example, /opt/lenses/barrel.so records barrel.so.
    recorder.recorded.push_back({"plugin", std::filesystem::path(plugin).filename().string()});
    recorder.add(ParamId::shader);
    recorder.recorded.push_back({"plugin_version", std::to_string(version)});
}

void add_frame(int frame, const Recorder& recorder) {
    // The frame number is recorded under the frames parameter's name, so the command rebuilt from
    // it names that single frame.
    recorder.recorded.push_back({recorded_name(parameter(ParamId::frames)), std::to_string(frame)});
}

void add_scene(const RenderFacts& facts, const Recorder& recorder) {
    if (recorder.settings.scene.empty()) {
        recorder.recorded.push_back({recorded_name(parameter(ParamId::scene)), built_in_scene});
        return;
    }
    recorder.add(ParamId::scene);
    // The hash ties the image to the file's contents, which the path alone does not.
    recorder.recorded.push_back({"scene_sha256", facts.scene_sha256});
}

// The scene file's camera the view came from, and which frame of a shot this
// is, at which rate, where they decide the picture.
void add_shot(int frame, const Recorder& recorder) {
    const Settings& settings = recorder.settings;
    // A camera is recorded only when one was picked by name.
    if (!settings.camera_name.empty()) {
        recorder.add(ParamId::camera);
    }
    if (settings.was_given(ParamId::frames)) {
        add_frame(frame, recorder);
    }
    if (settings.was_given(ParamId::fps)) {
        recorder.add(ParamId::fps);
    }
}

std::string panel_amounts(const FrameRender& render) {
    std::string amounts;
    for (const Panel& panel : render.panels) {
        // Comma-joined amounts of every panel, in panel order. For example, three panels give
        // three amounts with a comma between each pair and none in front.
        amounts += (amounts.empty() ? "" : ",") + exact_text(panel.lens.amount);
    }
    return amounts;
}

// The image plane the shader is handed; the frame's ellipse unless asked.
void add_fit(const Recorder& recorder) {
    if (recorder.settings.camera.fit == ImageFit::circle) {
        recorder.add(ParamId::fit);
    }
}

void add_lens(const FrameRender& render, const Recorder& recorder) {
    // A render that sends no ray through the lens records only no_lens, since amounts, scales and
    // fit cannot change its pixels.
    if (!render.needs_plugin()) {
        recorder.add(ParamId::no_lens);
        return;
    }
    // A sweep count of 0 means a single amount. Otherwise the sweep is recorded together with each
    // panel's resolved amount.
    if (recorder.settings.sweep.count == 0) {
        recorder.add(ParamId::amount);
    } else {
        recorder.add(ParamId::sweep_amount);
        recorder.recorded.push_back({"panel_amounts", panel_amounts(render)});
    }
    recorder.add(ParamId::scale_x, ParamId::clip);
    if (recorder.settings.compare) {
        recorder.add(ParamId::compare);
    }
    add_fit(recorder);
}

// A value that starts with '-' would read as a flag of its own.
std::string flag_text(const Parameter& row, const std::string& value) {
    if (row.kind == ValueKind::toggle) {
        return row.flag;
    }
    // For example, a value of -0.5 is written as flag=-0.5, while 0.5 is written as flag 0.5.
    const char* joint = !value.empty() && value.front() == '-' ? "=" : " ";
    return row.flag + std::string(joint) + shell_word(value);
}

} // namespace

ImageSettings recorded_settings_of(const Settings& settings, const FrameRender& render, int frame,
                                   const RenderFacts& facts) {
    const Settings rendered = rendered_settings(settings, render);
    // KELMORA_VERSION is pasted onto the name as an adjacent string literal.
    ImageSettings recorded{{"renderer", "kelmora-render " KELMORA_VERSION}};
    const Recorder recorder{rendered, recorded};
    // The plug-in entries are recorded only when a panel sends rays through the lens.
    if (render.needs_plugin()) {
        add_plugin(settings.plugin, facts.plugin_version, recorder);
    }
    add_scene(facts, recorder);
    add_shot(frame, recorder);
    recorder.add(ParamId::width, ParamId::spp);
    recorder.add(ParamId::eye, ParamId::aperture);
    add_lens(render, recorder);
    // Built last, so the command covers every entry above it.
    recorded.push_back({command_setting, command_for(recorded)});
    return recorded;
}

ImageSettings lens_map_settings_of(const Settings& settings, const LensMapFacts& facts) {
    Settings used = settings;
    used.camera = facts.optics;
    used.width = facts.width;
    used.height = facts.height;
    // The mode's parameter must have a string-field accessor, or std::get throws
    // std::bad_variant_access. This writes the map's file name, or the warped image's name, into
    // the copy so that the mode is recorded with its value.
    std::get<std::string& (*)(Settings&)>(parameter(facts.mode).field)(used) = facts.mode_value;
    ImageSettings recorded{{"renderer", "kelmora-render " KELMORA_VERSION}};
    const Recorder recorder{used, recorded};
    add_plugin(settings.plugin, facts.plugin_version, recorder);
    // A frame of 0 means the map is not part of a range, so no frame is recorded.
    if (facts.frame != 0) {
        add_frame(facts.frame, recorder);
    }
    recorder.add(ParamId::width, ParamId::height);
    recorder.add(ParamId::focal, ParamId::aperture);
    recorder.add(ParamId::amount, ParamId::clip);
    add_fit(recorder);
    recorder.add(facts.mode);
    recorded.push_back({command_setting, command_for(recorded)});
    return recorded;
}

void add_plate_settings(ImageSettings& recorded, double overscan, double density, int width,
                        int height, float aperture) {
    // Drops the existing command so the plate entries come before a command rebuilt to include
    // them. When the last entry is not a command, nothing is removed.
    if (!recorded.empty() && recorded.back().name == command_setting) {
        recorded.pop_back();
    }
    recorded.push_back(
        {recorded_name(parameter(ParamId::overscan)), exact_text(static_cast<float>(overscan))});
    recorded.push_back({recorded_name(parameter(ParamId::plate_density)),
                        exact_text(static_cast<float>(density))});
    recorded.push_back({"plate_width", std::to_string(width)});
    recorded.push_back({"plate_height", std::to_string(height)});
    recorded.push_back({"plate_aperture", exact_text(aperture)});
    recorded.push_back({command_setting, command_for(recorded)});
}

std::string recorded_command(const ImageSettings& settings) {
    // Returns the first entry named command, or an empty string when there is none.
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
        // Entries whose name maps to no parameter row get no flag.
        const Parameter* row = parameter_recorded_as(setting.name);
        // The built-in scene marker has no file to pass, so its flag is omitted and the command
        // falls back to the built-in scene.
        const bool built_in =
            row != nullptr && row->id == ParamId::scene && setting.value == built_in_scene;
        if (row != nullptr && !built_in) {
            command += " " + flag_text(*row, setting.value);
        }
    }
    return command;
}

} // namespace krender
