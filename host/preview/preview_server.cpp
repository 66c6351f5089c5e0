#include "preview/preview_server.h"

#include "preview/bounded_pool.h"
#include "preview/preview_renderer.h"
#include "preview/request_guard.h"
#include "preview/routes.h"
#include "preview/stop_signals.h"
#include "render/tracer.h"
#include "run/run.h"

#include <httplib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace krender {

namespace {

using namespace preview;

// Connection workers and accepted connections waiting for one; a page holds
// one worker for its event stream and briefly borrows others.
const std::size_t connection_workers = 24;
const std::size_t most_waiting_connections = 64;
// A settings change is a short query; no request needs a body.
const std::size_t largest_body = 4096;

// The server makes its task queue each time it listens, and deletes it when
// it stops listening; the stopping thread must reach the pool meanwhile to
// release an accept loop waiting for room in it. The two share the pool.
class SharedPool : public httplib::TaskQueue {
  public:
    explicit SharedPool(std::shared_ptr<BoundedPool> pool) : pool_(std::move(pool)) {}
    void enqueue(std::function<void()> connection) override {
        pool_->enqueue(std::move(connection));
    }
    void shutdown() override { pool_->shutdown(); }

  private:
    std::shared_ptr<BoundedPool> pool_;
};

class PoolMaker {
  public:
    httplib::TaskQueue* make() {
        const std::lock_guard<std::mutex> lock(mutex_);
        pool_ = std::make_shared<BoundedPool>(connection_workers, most_waiting_connections);
        return new SharedPool(pool_);
    }
    void stop_waiting() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (pool_) {
            pool_->stop_waiting();
        }
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<BoundedPool> pool_;
};

// SO_REUSEADDR lets a restarted server take its port back at once. The
// library's default adds SO_REUSEPORT, which lets a second server bind the
// same port and take a share of its requests: never wanted here.
void reuse_address_only(socket_t sock) {
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

void configure(httplib::Server& server, PoolMaker& pools) {
    server.new_task_queue = [&pools] { return pools.make(); };
    server.set_socket_options(reuse_address_only);
    // Stopping does not wait for idle connections: see shut_connections().
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(100);
    server.set_read_timeout(1, 0);
    server.set_write_timeout(2, 0);
    server.set_payload_max_length(largest_body);
    server.set_tcp_nodelay(true);
}

int bind_port(httplib::Server& server, const ServePlan& plan) {
    errno = 0;
    const int port = plan.port == 0 ? server.bind_to_any_port(plan.bind)
                                    : (server.bind_to_port(plan.bind, plan.port) ? plan.port : -1);
    if (port < 0) {
        const std::string why = errno != 0 ? std::string(": ") + std::strerror(errno) : "";
        throw std::runtime_error("cannot listen on " + url_host(plan.bind) + ":" +
                                 std::to_string(plan.port) + why +
                                 (plan.port != 0 ? " (--port 0 picks a free port)" : ""));
    }
    return port;
}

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

// The library's workers wait up to the keep-alive time on an idle
// connection before they see that the server stops, and a browser keeps
// connections open, idle, for later requests. Shutting the connections'
// sockets down (they stay open until their workers close them) ends those
// waits at once. The only TCP sockets of this process on this port are the
// server's: the listening one, which has no peer, and its connections.
void shut_connections(int port) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage local{}, peer{};
        socklen_t local_size = sizeof local, peer_size = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
            continue;
        }
        const int local_port = local.ss_family == AF_INET
                                   ? ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port)
                               : local.ss_family == AF_INET6
                                   ? ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port)
                                   : -1;
        if (local_port == port) {
            shutdown(fd, SHUT_RDWR);
        }
    }
}

} // namespace

void serve_preview(const ServePlan& plan) {
    // Before any thread starts, so that every thread inherits the mask.
    StopSignals signals;
    std::signal(SIGPIPE, SIG_IGN);
    LoadedRender loaded = load_render(plan.render);
    std::optional<WarpView> warp;
    if (plan.warp) {
        warp = read_warp_view(*plan.warp, loaded.plan.plugin, loaded.plugin.version);
        loaded.plan = warp_view_plan(loaded.plan, *warp);
        loaded.facts.camera = warp->plate.camera;
    }
    const Tracer tracer(loaded.scene);
    const SceneShading shading(loaded.scene, tracer);

    httplib::Server server;
    PoolMaker pools;
    configure(server, pools);
    const int port = bind_port(server, plan);
    const RequestGuard guard(plan.bind, port);

    FrameBoard board;
    const PreviewSetup setup{&loaded.plan, &loaded.facts, &shading, loaded.plugin.shader,
                             warp ? &*warp : nullptr};
    PreviewRenderer renderer(setup, board);
    renderer.request(PageSettings{loaded.plan.panels.front().lens, false});
    PreviewContext context;
    context.setup = &setup;
    context.renderer = &renderer;
    context.board = &board;
    context.guard = &guard;
    add_routes(server, context);

    std::thread stopper([&] {
        signals.wait();
        pools.stop_waiting();
        board.close();
        renderer.stop();
        server.stop();
        shut_connections(port);
    });
    announce(plan, port);
    const bool listened = server.listen_after_bind();
    signals.cancel();
    stopper.join();
    if (!listened) {
        throw std::runtime_error("the preview server failed while listening");
    }
    std::printf("kelmora-render: live preview stopped\n");
}

} // namespace krender
