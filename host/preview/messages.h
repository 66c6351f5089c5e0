// What the server tells the page, as JSON: the settings being rendered, and
// each frame made for them.
#ifndef KELMORA_PREVIEW_MESSAGES_H
#define KELMORA_PREVIEW_MESSAGES_H

#include "preview/frame_board.h"
#include "preview/preview_renderer.h"

#include <string>

namespace krender::preview {

// The numbers as text that reads back to the same bits (JSON has no NaN),
// the query that gives them, the command line that renders them, and the
// frame's size and samples.
std::string settings_message(const SettingsEdit& edit, const PreviewSetup& setup);

// The pass, its figures and the settings it shows; the picture itself is
// fetched by the frame's id.
std::string frame_message(const Frame& frame);

// One server-sent event: "event: NAME" and the message as its data.
std::string server_event(const char* name, const std::string& message);

} // namespace krender::preview

#endif
