#include "run/recorded_settings.h"

#include "common/text.h"

#include <filesystem>

namespace krender {

namespace {

const char* const built_in_scene = "(built-in)";

std::string vector_text(Vec3 v) {
    return exact_text(v.x) + "," + exact_text(v.y) + "," + exact_text(v.z);
}

void add_plugin(const RenderPlan& plan, const RenderFacts& facts, ImageSettings& settings) {
    if (!plan.needs_plugin()) {
        return;
    }
    settings.push_back({"plugin", std::filesystem::path(plan.plugin).filename().string()});
    settings.push_back({"shader", plan.shader});
    settings.push_back({"plugin_version", std::to_string(facts.plugin_version)});
}

void add_scene(const RenderPlan& plan, const RenderFacts& facts, ImageSettings& settings) {
    if (plan.scene_file.empty()) {
        settings.push_back({"scene", built_in_scene});
        return;
    }
    settings.push_back({"scene", plan.scene_file});
    settings.push_back({"scene_sha256", facts.scene_sha256});
}

void add_camera(const CameraSettings& camera, ImageSettings& settings) {
    settings.insert(settings.end(), {{"eye", vector_text(camera.eye)},
                                     {"look_at", vector_text(camera.look_at)},
                                     {"up", vector_text(camera.up)},
                                     {"focal", exact_text(camera.focal)},
                                     {"aperture", exact_text(camera.aperture)}});
}

std::string panel_amounts(const RenderPlan& plan) {
    std::string amounts;
    for (const PanelPlan& panel : plan.panels) {
        amounts += (amounts.empty() ? "" : ",") + exact_text(panel.lens.amount);
    }
    return amounts;
}

void add_amount(const RenderPlan& plan, ImageSettings& settings) {
    const AmountSweep& sweep = plan.sweep;
    if (sweep.count == 0) {
        settings.push_back({"amount", exact_text(plan.panels.back().lens.amount)});
        return;
    }
    settings.push_back({"sweep_amount", exact_text(sweep.from) + ":" + exact_text(sweep.to) + ":" +
                                            std::to_string(sweep.count)});
    settings.push_back({"panel_amounts", panel_amounts(plan)});
}

// The lens of the panel that goes through it (the last one of a comparison).
void add_lens(const RenderPlan& plan, ImageSettings& settings) {
    if (!plan.needs_plugin()) {
        settings.push_back({"lens", "none"});
        return;
    }
    add_amount(plan, settings);
    const kelmora_params& lens = plan.panels.back().lens;
    settings.insert(settings.end(), {{"scale_x", exact_text(lens.scale_x)},
                                     {"scale_y", exact_text(lens.scale_y)},
                                     {"scale_z", exact_text(lens.scale_z)},
                                     {"clip_outside", std::to_string(lens.clip_outside)}});
    if (plan.compare) {
        settings.push_back({"compare", "the pinhole beside the lens"});
    }
}

// The image plane the shader is handed; the frame's ellipse unless asked.
void add_fit(const RenderPlan& plan, const CameraSettings& camera, ImageSettings& settings) {
    if (plan.needs_plugin() && camera.fit == ImageFit::circle) {
        settings.push_back({"fit", "circle"});
    }
}

// The flag each setting is given by; `takes_value` false for a switch.
struct FlagOf {
    const char* setting;
    const char* flag;
    bool takes_value;
};

const FlagOf flags[] = {
    {"shader", "--shader", true},   {"scene", "--scene", true},
    {"width", "--width", true},     {"height", "--height", true},
    {"spp", "--spp", true},         {"eye", "--eye", true},
    {"look_at", "--look-at", true}, {"up", "--up", true},
    {"focal", "--focal", true},     {"aperture", "--aperture", true},
    {"amount", "--amount", true},   {"sweep_amount", "--sweep-amount", true},
    {"scale_x", "--scale-x", true}, {"scale_y", "--scale-y", true},
    {"scale_z", "--scale-z", true}, {"clip_outside", "--clip-value", true},
    {"lens", "--no-lens", false},   {"compare", "--compare", false},
    {"fit", "--fit", true},
};

const FlagOf* flag_of(const ImageSetting& setting) {
    for (const FlagOf& flag : flags) {
        if (setting.name == flag.setting) {
            return &flag;
        }
    }
    return nullptr;
}

// A value that starts with '-' would read as a flag of its own.
std::string flag_text(const FlagOf& flag, const std::string& value) {
    if (!flag.takes_value) {
        return flag.flag;
    }
    const char* joint = !value.empty() && value.front() == '-' ? "=" : " ";
    return flag.flag + std::string(joint) + shell_word(value);
}

} // namespace

ImageSettings recorded_settings_of(const RenderPlan& plan, const RenderFacts& facts) {
    ImageSettings settings{{"renderer", "kelmora-render " KELMORA_VERSION}};
    add_plugin(plan, facts, settings);
    add_scene(plan, facts, settings);
    settings.insert(settings.end(), {{"width", std::to_string(plan.width)},
                                     {"height", std::to_string(plan.height)},
                                     {"spp", std::to_string(plan.samples_per_pixel)}});
    add_camera(facts.camera, settings);
    add_lens(plan, settings);
    add_fit(plan, facts.camera, settings);
    settings.push_back({"command", command_for(settings)});
    return settings;
}

std::string command_for(const ImageSettings& settings) {
    std::string command = "kelmora-render";
    for (const ImageSetting& setting : settings) {
        const FlagOf* flag = flag_of(setting);
        if (flag != nullptr && !(setting.name == "scene" && setting.value == built_in_scene)) {
            command += " " + flag_text(*flag, setting.value);
        }
    }
    return command;
}

} // namespace krender
