// What a run loads before its frames are resolved: the plug-in, and the
// scene with its textures. What they reveal (the scene's cameras and
// animation, the plug-in's version) goes into every frame's job.
#ifndef KELMORA_RENDER_JOB_INPUTS_H
#define KELMORA_RENDER_JOB_INPUTS_H

#include "job/frame_job.h"
#include "plugin/lens_plugin.h"
#include "scene/scene.h"
#include "settings/settings.h"

#include <string>

namespace krender {

// The plug-in the settings name, loaded when `needed`; none otherwise.
// Throws std::runtime_error naming the file and what is wrong with it.
LensPlugin plugin_of(const Settings& settings, bool needed);

// Whether a render of the settings sends any ray through the lens.
bool render_needs_plugin(const Settings& settings);

// The scene a render reads, and what it reveals.
struct LoadedScene {
    Scene scene;        // the built-in scene, or the file's, its textures opened
    std::string sha256; // of the file; empty for the built-in scene
};

// Reads the settings' scene file in a child process (or makes the built-in
// scene) and opens its textures, warning on standard error about those it
// cannot. Throws std::runtime_error naming the file.
LoadedScene load_scene(const Settings& settings);

// The inputs a render's frames are resolved with.
FrameInputs render_inputs(const LoadedScene& loaded, const LensPlugin& plugin);

} // namespace krender

#endif
