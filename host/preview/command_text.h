// The kelmora-render command that renders what the preview shows, for a
// batch or farm job.
#ifndef KELMORA_PREVIEW_COMMAND_TEXT_H
#define KELMORA_PREVIEW_COMMAND_TEXT_H

#include "job/frame_job.h"
#include "settings/settings.h"

#include <string>

namespace krender::preview {

// One line a POSIX shell reads back into arguments that kelmora-render
// renders to the very file `job` (of `settings`) writes: the command its
// image records (job/recorded_settings.h), then the output's depth and
// quality as the settings give them, and --out.
std::string render_command(const Settings& settings, const FrameJob& job);

} // namespace krender::preview

#endif
