/*
 * Runs the --serve preview from start to shutdown. serve_preview sets up stop signals, loads the
 * plug-in and scene, and fills a PreviewSetup, plus a warp view when --warp was given.
 * serve_loaded then builds the tracer, shading, HTTP server, request guard, frame board and
 * renderer. It queues the command line's settings as the first request, starts handling requests,
 * and blocks in the watcher until a stop. The board, renderer and server are then shut down in
 * that order; these locals outlive every thread that points at them.
 */
#include "preview/preview_server.h"

#include "job/inputs.h"
#include "preview/http_server.h"
#include "preview/preview_renderer.h"
#include "preview/request_guard.h"
#include "preview/routes.h"
#include "preview/stop_signals.h"
#include "render/tracer.h"
#include "scene/scene_at_time.h"
#include "scene/scene_reader.h"
#include "settings/parameters.h"

#include <csignal>
#include <cstdio>
#include <optional>

#include <unistd.h>

namespace krender {

namespace {

using namespace preview;

void announce(const ServeRun& run, int port) {
    const std::string shown = printed_host(run.bind);
    // A wildcard bind counts as not loopback, so it also draws the warning.
    if (!is_loopback(run.bind)) {
        std::fprintf(stderr,
                     "kelmora-render: warning: listening on %s port %d: anyone who can reach "
                     "this machine there can watch the preview and change its settings\n",
                     run.bind.c_str(), port);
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
    // _exit skips destructors and stdio flushing, hence the explicit fflush just before.
    _exit(0);
}

// The scene's meshes where the first frame puts them.
void move_to_first_frame(Scene& scene, const PreviewSetup& setup) {
    if (scene_meshes_move(scene)) {
        // Only scenes whose meshes move are repositioned, to the time of the frame the command
        // line's lens makes.
        place_scene_at(scene, setup.job_for(setup.settings->lens).scene_seconds);
    }
}

void serve_loaded(const ServeRun& run, PreviewSetup setup, Scene& scene, StopWatcher& watcher) {
    move_to_first_frame(scene, setup);
    const Tracer tracer(scene);
    const SceneShading shading(scene, tracer);
    // setup is this function's own copy, so pointing it at a local here is fine: shading outlives
    // the renderer, which is stopped before the return.
    setup.shading = &shading;
    HttpServer server(run.bind, run.port, HttpLimits{});
    // Uses the port the server reports, since the Host header the guard checks must carry that
    // one.
    const RequestGuard guard(run.bind, server.port());

    FrameBoard board;
    PreviewRenderer renderer(setup, board);
    // Rendering starts with the command line's lens and the pinhole off, so frames can exist
    // before any page connects.
    renderer.request(PageSettings{run.settings.lens, false});
    PreviewContext context;
    context.setup = &setup;
    context.renderer = &renderer;
    context.board = &board;
    context.guard = &guard;
    server.start(preview_handler(context));
    announce(run, server.port());
    watcher.serve();
    // The board is closed first so event streams see it closed and end, then the render thread is
    // joined, then the server stops.
    board.close();
    renderer.stop();
    server.stop();
}

} // namespace

void serve_preview(const ServeRun& run) {
    // Before any thread starts, so that every thread inherits the mask.
    StopSignals signals;
    // Ignoring SIGPIPE turns a write to a browser that hung up into a failed write instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Until serve() takes over, a stop signal runs quit_while_loading.
    StopWatcher watcher(signals, quit_while_loading);
    const Settings& settings = run.settings;
    const LensPlugin plugin = plugin_of(settings, true);
    LoadedScene loaded = load_scene(settings);
    PreviewSetup setup;
    setup.settings = &settings;
    setup.inputs = render_inputs(loaded, plugin);
    setup.shader = plugin.shader;
    std::optional<WarpView> warp;
    if (settings.was_given(ParamId::warp)) {
        warp = read_warp_view(settings, plugin.version);
        // The optional lives in this frame for the whole of serve_loaded, so the pointer stays
        // valid.
        setup.warp = &*warp;
    }
    serve_loaded(run, setup, loaded.scene, watcher);
    std::printf("kelmora-render: live preview stopped\n");
}

} // namespace krender
