/*
 * Loads what a run needs before its frames are resolved: the lens plug-in only when it is needed,
 * and the scene, either built in or read from a file in a child process, with its textures opened
 * and the file hashed. render_inputs then builds the FrameInputs that point at that loaded scene.
 */
#include "job/inputs.h"

#include "common/sha256.h"
#include "job/run_plan.h"
#include "scene/default_scene.h"
#include "scene/scene_reader.h"
#include "scene/texture_lookup.h"
#include "scene/texture_search.h"

#include <cstdio>

namespace krender {

LensPlugin plugin_of(const Settings& settings, bool needed) {
    return needed ? load_lens_plugin(settings.plugin, settings.shader) : LensPlugin{};
}

bool render_needs_plugin(const Settings& settings) {
    // A pinhole plate of auto overscan or density is sized by the lens.
    return !settings.no_lens || settings.overscan == "auto" || settings.plate_density == "auto";
}

LoadedScene load_scene(const Settings& settings) {
    if (settings.scene.empty()) {
        return {default_scene(), ""};
    }
    LoadedScene loaded{read_scene_in_child(settings.scene, scene_limits_of(settings)), ""};
    open_textures(loaded.scene, settings.scene, texture_search_folders(settings.texture_path),
                  stderr);
    loaded.sha256 = file_sha256(settings.scene);
    return loaded;
}

FrameInputs render_inputs(const LoadedScene& loaded, const LensPlugin& plugin) {
    FrameInputs inputs;
    // The scene is held by address, so `loaded` must stay alive as long as the returned inputs are
    // used.
    inputs.scene = &loaded.scene;
    inputs.scene_sha256 = loaded.sha256;
    inputs.plugin_version = plugin.version;
    inputs.shader = plugin.shader;
    return inputs;
}

} // namespace krender
