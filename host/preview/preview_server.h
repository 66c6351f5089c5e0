// kelmora-render --serve: a live preview of the lens in a web browser.
#ifndef KELMORA_PREVIEW_PREVIEW_SERVER_H
#define KELMORA_PREVIEW_PREVIEW_SERVER_H

#include "job/run_plan.h"

namespace krender {

// Loads the plug-in and the scene, then serves the page until SIGINT,
// SIGTERM or SIGHUP, and returns. Prints the page's address on standard
// output, and a warning on standard error when the address reaches beyond
// this machine. Throws std::runtime_error when it cannot start (a bad
// plug-in or scene, a port in use).
void serve_preview(const ServeRun& run);

} // namespace krender

#endif
