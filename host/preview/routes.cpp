/*
 * Answers the preview's HTTP requests. The handler from preview_handler runs the RequestGuard
 * first (403), then route() picks a handler by exact path and method, with HEAD treated as GET.
 * Handlers read parameters strictly and refuse unknown ones with 400. Settings sent by the page
 * are read over the renderer's newest settings, and changes go through PreviewRenderer::request.
 * Frames reach the page as server-sent events naming frame ids, which the page then fetches from
 * /frame; the save routes rebuild the frame's job from the PreviewSetup to encode downloads.
 */
#include "preview/routes.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "driver/frame_sources.h"
#include "image/output_file.h"
#include "image/write_image.h"
#include "job/frame_job.h"
#include "preview/messages.h"
#include "preview/page.h"
#include "preview/query.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>

namespace krender::preview {

namespace {

using Request = HttpRequest;
using Response = HttpResponse;

// How long an event stream waits for a frame before it checks on the
// server and, now and then, on the viewer with a comment line.
const std::chrono::milliseconds stream_wait{200};
// A comment line goes out only after this long without any write, as a keep-alive.
const std::chrono::seconds stream_heartbeat{2};

// The request's parameters: its query's and, for a form, its body's.
PageParameters request_parameters(const Request& req) {
    PageParameters parameters = parse_query(req.query);
    // rfind at 0 is a prefix test, so a content type with "; charset=..." also counts; a name in
    // both query and body is refused as repeated.
    if (req.content_type.rfind("application/x-www-form-urlencoded", 0) == 0) {
        merge_parameters(parameters, parse_query(req.body));
    }
    return parameters;
}

// Reads the request's parameters; false, with the 400 answered, when they
// are malformed.
bool read_parameters(const Request& req, Response& res, PageParameters& parameters) {
    try {
        parameters = request_parameters(req);
    } catch (const UsageError& problem) {
        // The UsageError text becomes the 400's one-line reason.
        refuse(res, 400, problem.what());
        return false;
    }
    return true;
}

// The one place where settings a request carries are read: over the newest
// settings, so that a parameter not given keeps its value. A bad one is
// answered with 400 and its reason.
bool read_settings(const Request& req, Response& res, const PreviewContext& context,
                   PageSettings& settings) {
    PageParameters parameters;
    if (!read_parameters(req, res, parameters)) {
        return false;
    }
    // read_page_settings leaves settings untouched when it throws, and the 400 sends nothing on.
    settings = context.renderer->newest().settings;
    try {
        read_page_settings(parameters, settings);
    } catch (const UsageError& problem) {
        refuse(res, 400, problem.what());
        return false;
    }
    return true;
}

// For the routes that take no parameters.
bool no_parameters(const Request& req, Response& res) {
    PageParameters parameters;
    if (!read_parameters(req, res, parameters)) {
        return false;
    }
    if (!parameters.empty()) {
        // Only the first name in the multimap's order is reported, even when several were sent.
        refuse(res, 400,
               parameters.begin()->first + ": unknown parameter (" + req.path + " takes none)");
        return false;
    }
    return true;
}

void send_json(Response& res, const std::string& json) {
    res.content_type = "application/json";
    res.body = json;
}

void get_page(const Request& req, Response& res, PreviewContext& context) {
    PageSettings settings;
    if (!read_settings(req, res, context, settings)) {
        return;
    }
    // Everything the page needs is in it: no other site is asked for anything.
    res.headers.emplace_back(
        "Content-Security-Policy",
        "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
        "img-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'; "
        "base-uri 'none'; form-action 'none'");
    res.content_type = "text/html; charset=utf-8";
    res.body = std::string(preview_page());
}

void get_settings(const Request& req, Response& res, PreviewContext& context) {
    if (no_parameters(req, res)) {
        send_json(res, settings_message(context.renderer->newest(), *context.setup));
    }
}

void get_controls(const Request& req, Response& res, PreviewContext&) {
    if (no_parameters(req, res)) {
        send_json(res, page_controls_json());
    }
}

void post_settings(const Request& req, Response& res, PreviewContext& context) {
    PageParameters parameters;
    if (!read_parameters(req, res, parameters)) {
        return;
    }
    // Without this, an empty POST would re-request the newest settings and report success while
    // changing nothing.
    if (parameters.empty()) {
        refuse(res, 400,
               "the change names no setting: POST /settings?NAME=VALUE, NAME one of " +
                   page_parameter_names());
        return;
    }
    PageSettings settings;
    // read_settings parses the query again; an unchanged setting gets back the current request
    // without restarting the render.
    if (read_settings(req, res, context, settings)) {
        send_json(res, settings_message(context.renderer->request(settings), *context.setup));
    }
}

// Decrements the count of open streams when the stream goes.
struct StreamSlot {
    // The caller has already counted this stream; the destructor runs when the stream callback
    // holding the shared_ptr is destroyed.
    explicit StreamSlot(std::atomic<int>& open) : open_(open) {}
    ~StreamSlot() { --open_; }
    StreamSlot(const StreamSlot&) = delete;
    StreamSlot& operator=(const StreamSlot&) = delete;

    bool started = false;
    std::uint64_t seen = 0;
    std::chrono::steady_clock::time_point last_write = std::chrono::steady_clock::now();

  private:
    std::atomic<int>& open_;
};

void new_frames(FrameBoard& board, StreamSlot& slot, std::string& events) {
    // Sorted by id so events go out in order and seen ends at the highest id, which the next wait
    // starts from.
    std::vector<SharedFrame> frames = board.wait_for_newer(slot.seen, stream_wait);
    std::sort(frames.begin(), frames.end(),
              [](const SharedFrame& a, const SharedFrame& b) { return a.get()->id < b.get()->id; });
    for (const SharedFrame& frame : frames) {
        events += server_event("frame", frame_message(*frame));
        slot.seen = frame->id;
    }
    const auto now = std::chrono::steady_clock::now();
    if (events.empty() && now - slot.last_write >= stream_heartbeat) {
        // A lone ':' line is a comment in the event stream format, which the browser ignores.
        events = ":\n\n";
    }
    if (!events.empty()) {
        // Only actual writes reset the heartbeat clock.
        slot.last_write = now;
    }
}

void get_events(const Request& req, Response& res, PreviewContext& context) {
    if (!no_parameters(req, res)) {
        return;
    }
    // Incrementing before the check means two requests at once cannot both pass the limit; a
    // refusal undoes its own increment.
    if (++context.event_streams > most_event_streams) {
        --context.event_streams;
        refuse(res, 503,
               "too many event streams open (" + std::to_string(most_event_streams) +
                   "): close another preview page");
        return;
    }
    auto slot = std::make_shared<StreamSlot>(context.event_streams);
    FrameBoard* board = context.board;
    res.content_type = "text/event-stream";
    res.headers.emplace_back("X-Accel-Buffering", "no");
    res.headers.emplace_back("Cache-Control", "no-store");
    res.stream = [slot, board](std::string& out) {
        if (!slot->started) {
            slot->started = true;
            // The first write only sets the browser's reconnect delay to 1000 ms.
            out = "retry: 1000\n\n";
            return true;
        }
        // A closed board ends the stream at shutdown, letting the server finish.
        if (board->closed()) {
            return false;
        }
        new_frames(*board, *slot, out);
        return true;
    };
}

bool read_view(const Request& req, Response& res, View& view, long& id) {
    PageParameters parameters;
    if (!read_parameters(req, res, parameters)) {
        return false;
    }
    for (const auto& [name, value] : parameters) {
        if (name == "view" && (value == "lens" || value == "pinhole")) {
            view = value == "lens" ? View::lens : View::pinhole;
        } else if (name == "id" && parse_whole(value, 1, LONG_MAX, id)) {
            continue;
        } else {
            const bool known = name == "view" || name == "id";
            refuse(res, 400,
                   known ? name + ": expects " + (name == "view" ? "lens or pinhole" : "a frame id")
                         : name + ": unknown parameter (a frame takes view and id)");
            return false;
        }
    }
    return true;
}

// A frame replaced by a newer one of its view is answered with no content,
// not an error: the page asks for each frame it hears of, and the newer
// one's event is on its way.
void get_frame(const Request& req, Response& res, PreviewContext& context) {
    View view = View::lens;
    long id = 0;
    if (!read_view(req, res, view, id)) {
        return;
    }
    const SharedFrame frame = context.board->newest(view);
    const auto asked = static_cast<std::uint64_t>(id);
    // Without an id the newest frame of the view is sent; an id beyond the newest is not made yet.
    if (!frame || (id != 0 && asked > frame->id)) {
        refuse(res, 404,
               id == 0 ? "no frame of this view yet"
                       : "frame " + std::to_string(id) + " of this view is not made");
        return;
    }
    // The header tells the page which frame replaced the one it asked for.
    if (id != 0 && asked < frame->id) {
        res.status = 204;
        res.headers.emplace_back("X-Kelmora-Frame", std::to_string(frame->id));
        return;
    }
    res.headers.emplace_back("X-Kelmora-Frame", std::to_string(frame->id));
    res.content_type = "image/png";
    res.body = frame->png;
}

// The --out name with the format's extension: a name, never a path.
std::string download_name(const FrameJob& job, ImageFormat format) {
    const std::string stem = std::filesystem::path(job.target.path).stem().string();
    // A stem with anything but letters, digits, '-', '_' or '.' falls back to "kelmora"; --out
    // renders/shot.exr saved as PNG gives "shot.png".
    const bool plain = !stem.empty() && std::all_of(stem.begin(), stem.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
    return (plain ? stem : std::string("kelmora")) + (format == ImageFormat::png ? ".png" : ".exr");
}

// The file of --out's format is the very file the command line writes; the
// other format is written with its own usual depth.
OutputTarget save_target(const FrameJob& job, ImageFormat format) {
    const std::string name = download_name(job, format);
    // For the other format, the default memory target for that name is used.
    if (job.target.format != format) {
        return memory_target(name);
    }
    OutputTarget target = job.target;
    target.path = name;
    // The name and date_time come from the download; everything else is --out's own target.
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
    // The pinhole flag is copied over, so only the lens has to match the kept image.
    settings.pinhole = kept.settings.pinhole;
    // 409 while the final lens pass of exactly these settings is still rendering or was never
    // finished.
    if (!kept.image || !same_settings(kept.settings, settings)) {
        refuse(res, 409, "the full-quality image of these settings is not rendered yet");
        return;
    }
    const FrameJob job = context.setup->job_for(settings.lens);
    const FrameRender& frame = std::get<FrameRender>(job.pixels);
    const OutputTarget target = save_target(job, format);
    res.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + target.path + "\"");
    res.content_type = format == ImageFormat::png ? "image/png" : "image/x-exr";
    // The image is encoded on each request with the frame's size and the job's header.
    res.body = encode_image(*kept.image, target, frame.width, frame.height, job.header);
}

// The lens's forward map of the page's settings at the frame's size, as
// --stmap writes it, worked out now: it takes a plug-in call a pixel.
void get_save_stmap(const Request& req, Response& res, PreviewContext& context) {
    PageSettings settings;
    if (!read_settings(req, res, context, settings)) {
        return;
    }
    const PreviewSetup& setup = *context.setup;
    const FrameJob frame_job = setup.job_for(settings.lens);
    const FrameRender& frame = std::get<FrameRender>(frame_job.pixels);
    const std::string name =
        std::filesystem::path(download_name(frame_job, ImageFormat::exr)).stem().string() +
        "-stmap.exr";
    // Camera and size come from the frame's job, so the map matches the frame the page shows.
    Settings map_settings = setup.with_lens(settings.lens);
    map_settings.camera = frame.camera;
    map_settings.width = frame.width;
    map_settings.height = frame.height;
    const FrameJob map = map_job(map_settings, MapDirection::forward, name, setup.inputs);
    MapSource source(setup.shader);
    Progress silent(0, stderr, true);
    // The map is computed here, on the request's own thread, before the response is sent.
    const MadeFrame made = source.make(map, silent);
    res.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
    res.content_type = "image/x-exr";
    OutputTarget target = map.target;
    target.date_time = memory_target(name).date_time;
    res.body = encode_float_image(std::get<FloatPixels>(made.image), target, map.header);
}

void get_save_png(const Request& req, Response& res, PreviewContext& context) {
    get_save(req, res, context, ImageFormat::png);
}

void get_save_exr(const Request& req, Response& res, PreviewContext& context) {
    get_save(req, res, context, ImageFormat::exr);
}

struct Route {
    const char* method;
    const char* path;
    void (*answer)(const Request&, Response&, PreviewContext&);
};

const Route routes[] = {
    {"GET", "/", get_page},
    {"GET", "/controls", get_controls},
    {"GET", "/settings", get_settings},
    {"POST", "/settings", post_settings},
    {"GET", "/events", get_events},
    {"GET", "/frame", get_frame},
    {"GET", "/save.png", get_save_png},
    {"GET", "/save.exr", get_save_exr},
    {"GET", "/save-stmap.exr", get_save_stmap},
};

// HEAD is answered as GET is, without the body (the server leaves it out).
void route(const Request& req, Response& res, PreviewContext& context) {
    // Mapping HEAD to GET lets every GET route answer it too.
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    bool path_known = false;
    for (const Route& entry : routes) {
        if (req.path == entry.path && method == entry.method) {
            entry.answer(req, res, context);
            return;
        }
        // A path matched under some other method makes the answer 405 rather than 404.
        path_known = path_known || req.path == entry.path;
    }
    if (path_known) {
        refuse(res, 405, "this method is not answered at this path");
    } else {
        refuse(res, 404, "no such page");
    }
}

} // namespace

HttpHandler preview_handler(PreviewContext& context) {
    // Only a pointer is captured, so the context must outlive the handler, as the locals in
    // serve_loaded do.
    PreviewContext* c = &context;
    return [c](const Request& req, Response& res) {
        // The guard runs before any route, so a refused request changes nothing and gets 403 with
        // its reason.
        const std::string problem = c->guard->check(
            req.method, req.header("Host"), req.header("Origin"), req.header("Sec-Fetch-Site"));
        if (!problem.empty()) {
            refuse(res, 403, problem);
            return;
        }
        route(req, res, *c);
    };
}

} // namespace krender::preview
