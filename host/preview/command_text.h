// The kelmora-render command that renders what the preview shows, for a
// batch or farm job.
#ifndef KELMORA_PREVIEW_COMMAND_TEXT_H
#define KELMORA_PREVIEW_COMMAND_TEXT_H

#include "plan/plan.h"
#include "run/recorded_settings.h"

#include <string>

namespace krender::preview {

// One line a POSIX shell reads back into arguments that kelmora-render
// renders to the very file `plan` writes: the command its image records
// (run/recorded_settings.h), then the output's depth and quality when they
// are not the format's own, and --out.
std::string render_command(const RenderPlan& plan, const ImageSettings& recorded);

} // namespace krender::preview

#endif
