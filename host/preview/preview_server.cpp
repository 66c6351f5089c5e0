#include "preview/preview_server.h"

#include "preview/http_server.h"
#include "preview/preview_renderer.h"
#include "preview/request_guard.h"
#include "preview/routes.h"
#include "preview/stop_signals.h"
#include "render/tracer.h"
#include "run/run.h"
#include "scene/scene_reader.h"

#include <csignal>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace krender {

namespace {

using namespace preview;

void announce(const ServePlan& plan, int port) {
    const std::string shown = printed_host(plan.bind);
    if (!is_loopback(plan.bind)) {
        std::fprintf(stderr,
                     "kelmora-render: warning: listening on %s port %d: anyone who can reach "
                     "this machine there can watch the preview and change its settings\n",
                     plan.bind.c_str(), port);
    }
    std::printf("kelmora-render: live preview at http://%s:%d/ (Ctrl-C stops it)\n", shown.c_str(),
                port);
    std::fflush(stdout);
}

// A stop before the server is up: the scene may take long to read, and
// nothing loaded so far needs keeping. The reader is killed first, so that
// no process is left.
[[noreturn]] void quit_while_loading() {
    stop_scene_reader();
    std::printf("kelmora-render: live preview stopped while loading\n");
    std::fflush(stdout);
    _exit(0);
}

void serve_loaded(const ServePlan& plan, const LoadedRender& loaded, const WarpView* warp,
                  StopWatcher& watcher) {
    const Tracer tracer(loaded.scene);
    const SceneShading shading(loaded.scene, tracer);
    HttpServer server(plan.bind, plan.port, HttpLimits{});
    const RequestGuard guard(plan.bind, server.port());

    FrameBoard board;
    const PreviewSetup setup{&loaded.plan, &loaded.facts, &shading, loaded.plugin.shader, warp};
    PreviewRenderer renderer(setup, board);
    renderer.request(PageSettings{loaded.plan.panels.front().lens, false});
    PreviewContext context;
    context.setup = &setup;
    context.renderer = &renderer;
    context.board = &board;
    context.guard = &guard;
    server.start(preview_handler(context));
    announce(plan, server.port());
    watcher.serve();
    board.close();
    renderer.stop();
    server.stop();
}

} // namespace

void serve_preview(const ServePlan& plan) {
    // Before any thread starts, so that every thread inherits the mask.
    StopSignals signals;
    std::signal(SIGPIPE, SIG_IGN);
    StopWatcher watcher(signals, quit_while_loading);
    LoadedRender loaded = load_render(plan.render);
    std::optional<WarpView> warp;
    if (plan.warp) {
        warp = read_warp_view(*plan.warp, loaded.plugin.version);
        loaded.plan = warp_view_plan(loaded.plan, *warp);
        loaded.facts.camera = warp->plate.camera;
    }
    serve_loaded(plan, loaded, warp ? &*warp : nullptr, watcher);
    std::printf("kelmora-render: live preview stopped\n");
}

} // namespace krender
