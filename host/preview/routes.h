// The preview server's requests and answers:
//   GET  /                 the page (its query: settings to show, checked)
//   GET  /controls         the page's controls, from the parameter table, as JSON
//   GET  /settings         the settings being rendered, as JSON
//   POST /settings?...     new settings; answers as GET /settings does
//   GET  /events           server-sent events: a "frame" event per new frame
//   GET  /frame?view=&id=  a frame's picture (PNG), while it is the newest;
//                          204 for one a newer frame of its view replaced
//   GET  /save.png?...     the full-quality image of those settings, as a
//   GET  /save.exr?...     download (the server writes no file)
//   GET  /save-stmap.exr?  the lens's STMap of those settings, as --stmap writes it
// Every refusal is a status and one line of text saying why.
#ifndef KELMORA_PREVIEW_ROUTES_H
#define KELMORA_PREVIEW_ROUTES_H

#include "preview/frame_board.h"
#include "preview/http_server.h"
#include "preview/preview_renderer.h"
#include "preview/request_guard.h"

#include <atomic>

namespace krender::preview {

// Event streams open at once, at most: each holds a connection's thread.
constexpr int most_event_streams = 8;

struct PreviewContext {
    const PreviewSetup* setup = nullptr;
    PreviewRenderer* renderer = nullptr;
    FrameBoard* board = nullptr;
    const RequestGuard* guard = nullptr;
    std::atomic<int> event_streams{0};
};

// Answers each request through the guard and then the route its method and
// path name.
HttpHandler preview_handler(PreviewContext& context);

} // namespace krender::preview

#endif
