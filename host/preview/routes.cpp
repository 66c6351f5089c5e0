#include "preview/routes.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "image/output_file.h"
#include "image/write_image.h"
#include "lens_map/forward_map.h"
#include "lens_map/map_file.h"
#include "preview/messages.h"
#include "preview/page.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>

namespace krender::preview {

namespace {

using httplib::Request;
using httplib::Response;

// How long an event stream waits for a frame before it checks on the
// server and, now and then, on the viewer with a comment line.
const std::chrono::milliseconds stream_wait{200};
const std::chrono::seconds stream_heartbeat{2};

void refuse(Response& res, int status, const std::string& reason) {
    res.status = status;
    res.set_content(reason + "\n", "text/plain; charset=utf-8");
}

// The one place where settings a request carries are read: over the newest
// settings, so that a parameter not given keeps its value. A bad one is
// answered with 400 and its reason.
bool read_settings(const Request& req, Response& res, const PreviewContext& context,
                   PageSettings& settings) {
    settings = context.renderer->newest().settings;
    try {
        read_page_settings(req.params, settings);
    } catch (const UsageError& problem) {
        refuse(res, 400, problem.what());
        return false;
    }
    return true;
}

void send_json(Response& res, const std::string& json) {
    res.set_content(json, "application/json");
}

void get_page(const Request& req, Response& res, const PreviewContext& context) {
    PageSettings settings;
    if (!read_settings(req, res, context, settings)) {
        return;
    }
    // Everything the page needs is in it: no other site is asked for anything.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                   "img-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'; "
                   "base-uri 'none'; form-action 'none'");
    res.set_content(std::string(preview_page()), "text/html; charset=utf-8");
}

void post_settings(const Request& req, Response& res, const PreviewContext& context) {
    PageSettings settings;
    if (read_settings(req, res, context, settings)) {
        send_json(res, settings_message(context.renderer->request(settings), *context.setup));
    }
}

// Decrements the count of open streams when the stream's provider goes.
struct StreamSlot {
    explicit StreamSlot(std::atomic<int>& open) : open_(open) {}
    ~StreamSlot() { --open_; }
    StreamSlot(const StreamSlot&) = delete;
    StreamSlot& operator=(const StreamSlot&) = delete;

    std::uint64_t seen = 0;
    std::chrono::steady_clock::time_point last_write = std::chrono::steady_clock::now();

  private:
    std::atomic<int>& open_;
};

bool send_new_frames(FrameBoard& board, StreamSlot& slot, httplib::DataSink& sink) {
    std::vector<SharedFrame> frames = board.wait_for_newer(slot.seen, stream_wait);
    std::sort(frames.begin(), frames.end(),
              [](const SharedFrame& a, const SharedFrame& b) { return a.get()->id < b.get()->id; });
    std::string events;
    for (const SharedFrame& frame : frames) {
        events += server_event("frame", frame_message(*frame));
        slot.seen = frame->id;
    }
    const auto now = std::chrono::steady_clock::now();
    if (events.empty() && now - slot.last_write >= stream_heartbeat) {
        events = ":\n\n";
    }
    if (events.empty()) {
        return true;
    }
    slot.last_write = now;
    return sink.write(events.data(), events.size());
}

void get_events(Response& res, PreviewContext& context) {
    if (++context.event_streams > most_event_streams) {
        --context.event_streams;
        refuse(res, 503,
               "too many event streams open (" + std::to_string(most_event_streams) +
                   "): close another preview page");
        return;
    }
    auto slot = std::make_shared<StreamSlot>(context.event_streams);
    FrameBoard* board = context.board;
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider("text/event-stream",
                                     [slot, board](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset == 0) {
                                             const std::string retry = "retry: 1000\n\n";
                                             if (!sink.write(retry.data(), retry.size())) {
                                                 return false;
                                             }
                                         }
                                         if (board->closed()) {
                                             sink.done();
                                             return true;
                                         }
                                         return send_new_frames(*board, *slot, sink);
                                     });
}

bool read_view(const Request& req, Response& res, View& view, long& id) {
    for (const auto& [name, value] : req.params) {
        if (name == "view" && (value == "lens" || value == "pinhole")) {
            view = value == "lens" ? View::lens : View::pinhole;
        } else if (name == "id" && parse_whole(value, 1, LONG_MAX, id)) {
            continue;
        } else {
            const bool known = name == "view" || name == "id";
            refuse(res, 400,
                   known ? name + ": expects " + (name == "view" ? "lens or pinhole" : "a frame id")
                         : "unknown parameter (a frame takes view and id)");
            return false;
        }
    }
    return true;
}

void get_frame(const Request& req, Response& res, const PreviewContext& context) {
    View view = View::lens;
    long id = 0;
    if (!read_view(req, res, view, id)) {
        return;
    }
    const SharedFrame frame = context.board->newest(view);
    if (!frame) {
        refuse(res, 404, "no frame of this view yet");
        return;
    }
    if (id != 0 && static_cast<std::uint64_t>(id) != frame->id) {
        refuse(res, 404, "frame " + std::to_string(id) + " is not the newest of its view");
        return;
    }
    res.set_header("X-Kelmora-Frame", std::to_string(frame->id));
    res.set_content(frame->png, "image/png");
}

// The --out name with the format's extension: a name, never a path.
std::string download_name(const RenderPlan& plan, ImageFormat format) {
    const std::string stem = std::filesystem::path(plan.target.path).stem().string();
    const bool plain = !stem.empty() && std::all_of(stem.begin(), stem.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
    return (plain ? stem : std::string("kelmora")) + (format == ImageFormat::png ? ".png" : ".exr");
}

// The file of --out's format is the very file the command line writes; the
// other format is written with its own usual depth.
OutputTarget save_target(const RenderPlan& plan, ImageFormat format) {
    const std::string name = download_name(plan, format);
    if (plan.target.format != format) {
        return memory_target(name);
    }
    OutputTarget target = plan.target;
    target.path = name;
    target.date_time = memory_target(name).date_time;
    return target;
}

void get_save(const Request& req, Response& res, const PreviewContext& context,
              ImageFormat format) {
    PageSettings settings;
    if (!read_settings(req, res, context, settings)) {
        return;
    }
    const KeptImage kept = context.board->full_quality();
    settings.pinhole = kept.settings.pinhole;
    if (!kept.image || !same_settings(kept.settings, settings)) {
        refuse(res, 409, "the full-quality image of these settings is not rendered yet");
        return;
    }
    const PreviewSetup& setup = *context.setup;
    const RenderPlan plan = with_lens(*setup.plan, settings.lens);
    const OutputTarget target = save_target(plan, format);
    const ImageSettings recorded = setup.recorded(plan);
    res.set_header("Content-Disposition", "attachment; filename=\"" + target.path + "\"");
    res.set_content(encode_image(*kept.image, target, plan.width, plan.height, recorded),
                    format == ImageFormat::png ? "image/png" : "image/x-exr");
}

// The lens's forward map of the page's settings at the frame's size, as
// --stmap writes it, worked out now: it takes a plug-in call a pixel.
void get_save_stmap(const Request& req, Response& res, const PreviewContext& context) {
    PageSettings settings;
    if (!read_settings(req, res, context, settings)) {
        return;
    }
    const PreviewSetup& setup = *context.setup;
    const RenderPlan plan = with_lens(*setup.plan, settings.lens);
    const CameraSettings& camera = setup.facts->camera;
    const StMap map = forward_map(LensCall{setup.shader, settings.lens}, camera, plan.width,
                                  plan.height, plan.threads);
    const std::string name =
        std::filesystem::path(download_name(plan, ImageFormat::exr)).stem().string() + "-stmap.exr";
    const LensMapFacts facts{
        ParamId::stmap, name, camera, plan.width, plan.height, setup.facts->plugin_version, 0};
    const ImageSettings recorded = lens_map_settings_of(plan.settings, facts);
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    res.set_content(encode_map(map, MapDirection::forward, name, recorded), "image/x-exr");
}

// For the refusals the server makes before a route sees the request.
std::string status_reason(int status) {
    switch (status) {
    case 404:
        return "no such page";
    case 413:
        return "the request is too large";
    case 414:
        return "the URL is too long";
    default:
        return "request refused (HTTP " + std::to_string(status) + ")";
    }
}

httplib::Server::HandlerResponse guard_request(const Request& req, Response& res,
                                               const RequestGuard& guard) {
    const std::string problem =
        guard.check(req.method, req.get_header_value("Host"), req.get_header_value("Origin"),
                    req.get_header_value("Sec-Fetch-Site"));
    if (problem.empty()) {
        return httplib::Server::HandlerResponse::Unhandled;
    }
    refuse(res, 403, problem);
    return httplib::Server::HandlerResponse::Handled;
}

} // namespace

void add_routes(httplib::Server& server, PreviewContext& context) {
    PreviewContext* c = &context;
    server.set_pre_routing_handler(
        [c](const Request& req, Response& res) { return guard_request(req, res, *c->guard); });
    server.Get("/", [c](const Request& req, Response& res) { get_page(req, res, *c); });
    server.Get("/settings", [c](const Request&, Response& res) {
        send_json(res, settings_message(c->renderer->newest(), *c->setup));
    });
    server.Get("/controls",
               [](const Request&, Response& res) { send_json(res, page_controls_json()); });
    server.Post("/settings",
                [c](const Request& req, Response& res) { post_settings(req, res, *c); });
    server.Get("/events", [c](const Request&, Response& res) { get_events(res, *c); });
    server.Get("/frame", [c](const Request& req, Response& res) { get_frame(req, res, *c); });
    server.Get("/save.png", [c](const Request& req, Response& res) {
        get_save(req, res, *c, ImageFormat::png);
    });
    server.Get("/save.exr", [c](const Request& req, Response& res) {
        get_save(req, res, *c, ImageFormat::exr);
    });
    server.Get("/save-stmap.exr",
               [c](const Request& req, Response& res) { get_save_stmap(req, res, *c); });
    server.set_error_handler([](const Request&, Response& res) {
        if (res.body.empty()) {
            refuse(res, res.status, status_reason(res.status));
        }
    });
    server.set_exception_handler([](const Request&, Response& res, std::exception_ptr error) {
        std::string reason = "the server failed";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            reason += std::string(": ") + e.what();
        } catch (...) {
        }
        refuse(res, 500, reason);
    });
}

} // namespace krender::preview
