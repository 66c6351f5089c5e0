// The kelmora-render program: the command line read into a plan, and the
// plan carried out, stage by stage, into an image file and a summary line.
#ifndef KELMORA_RENDER_RUN_RUN_H
#define KELMORA_RENDER_RUN_RUN_H

#include "plan/plan.h"

namespace krender {

// Returns the process exit code: 0 after a written image, 2 for a usage
// error, 1 for any other failure. Every failure is one line on stderr.
int run_kelmora_render(int argc, char** argv);

// Carries a plan out: refuses what cannot be done before rendering, then
// loads the scene, places the camera, renders the panels onto the canvas and
// writes it. Throws std::runtime_error (or std::bad_alloc) on failure, when
// the output file is left as it was.
void render_to_file(const RenderPlan& plan);

// Assembles region images into their frame. Throws as render_to_file() does.
void merge_to_file(const MergePlan& plan);

} // namespace krender

#endif
