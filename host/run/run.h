// The kelmora-render program: the command line read into a plan, and the
// plan carried out, stage by stage, into an image file and a summary line.
#ifndef KELMORA_RENDER_RUN_RUN_H
#define KELMORA_RENDER_RUN_RUN_H

#include "plan/plan.h"
#include "plugin/lens_plugin.h"
#include "run/recorded_settings.h"
#include "scene/scene.h"

namespace krender {

// What --serve runs: the live preview server, which main() passes in so that
// the renderer's library does not depend on it. It returns once the server
// has stopped, and throws as render_to_file() does.
using ServeEntry = void (*)(const ServePlan& plan);

// Returns the process exit code: 0 after a written image (or a preview
// server that stopped as asked), 2 for a usage error, 1 for any other
// failure. Every failure is one line on stderr. Without `serve`, --serve is
// refused.
int run_kelmora_render(int argc, char** argv, ServeEntry serve = nullptr);

// What a plan's render is made with: its plug-in (when a panel goes through
// the lens), its scene, and the facts it learns on the way.
struct LoadedRender {
    LensPlugin plugin;
    Scene scene; // its meshes where the plan's frame puts them
    RenderFacts facts;
    RenderPlan plan; // as the scene places it: from its own camera, when it has any
};

// Loads the plug-in and the scene, and places the camera (the scene file's
// own, when it has cameras, at the plan's frame). Throws
// std::runtime_error naming what cannot be loaded or placed.
LoadedRender load_render(const RenderPlan& plan);

// Carries a plan out: refuses what cannot be done before rendering, then
// loads the scene, places the camera, renders the panels onto the canvas and
// writes it. Throws std::runtime_error (or std::bad_alloc) on failure, when
// the output file is left as it was.
void render_to_file(const RenderPlan& plan);

// Renders the frames of a shot, each written all or nothing, with the scene
// read and the plug-in loaded once. Every frame's plan is checked before the
// first is rendered. Throws as render_to_file() does.
void render_shot(const ShotPlan& shot);

// Assembles region images into their frame. Throws as render_to_file() does.
void merge_to_file(const MergePlan& plan);

} // namespace krender

#endif
