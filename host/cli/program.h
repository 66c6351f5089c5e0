// The kelmora-render program: the command line read into a run plan, its
// inputs loaded, each frame resolved into a job, and the jobs carried out
// by the frame driver.
#ifndef KELMORA_RENDER_CLI_PROGRAM_H
#define KELMORA_RENDER_CLI_PROGRAM_H

#include "job/run_plan.h"

namespace krender {

// What --serve runs: the live preview server, which main() passes in so that
// the renderer's library does not depend on it. It returns once the server
// has stopped, and throws std::runtime_error or UsageError naming what it
// could not load or serve.
using ServeEntry = void (*)(const ServeRun& run);

// Returns the process exit code: 0 after a written image (or a preview
// server that stopped as asked), 2 for a usage error, 1 for any other
// failure. Every failure is one line on stderr. Without `serve`, --serve is
// refused.
int run_kelmora_render(int argc, char** argv, ServeEntry serve = nullptr);

// Carries a run plan out. Throws std::runtime_error (or UsageError,
// std::bad_alloc) on failure; a frame whose image failed leaves its file as
// it was.
void carry_out(const RunPlan& plan, ServeEntry serve = nullptr);

} // namespace krender

#endif
