// kelmora-render --serve as a process, over HTTP: what it answers, what it
// refuses and why, that its saved image is what the command line it shows
// renders, and that it stops promptly, leaving nothing behind.
#include "render_files.h"
#include "server_process.h"
#include "shell_words.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <thread>

namespace {

// A 96 by 54 frame at 4 samples per pixel on two threads, put before each Server's own arguments;
// the first test finds its width and --spp back in the settings, but no --threads in the command
// shown.
const std::vector<std::string> small_frame{"--width", "96", "--height",  "54",
                                           "--spp",   "4",  "--threads", "2"};

// Members are built in the order declared: the folder first, so folder_path() can be used while
// building the process, then the process, whose port() the client is built with; reordering them
// would use members not yet built.
struct Server {
    ScratchFolder folder;
    ServerProcess process;
    httplib::Client client;

    explicit Server(std::vector<std::string> extra = {})
        : process(with_small_frame(std::move(extra)), folder_path()),
          client("127.0.0.1", process.port()) {
        client.set_connection_timeout(10);
        client.set_read_timeout(30);
        // The queries are sent as written, separators and escapes included.
        client.set_url_encode(false);
    }

  private:
    // Copies small_frame and appends `extra`, so a test's own arguments come after the small
    // frame's.
    static std::vector<std::string> with_small_frame(std::vector<std::string> extra) {
        std::vector<std::string> arguments = small_frame;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }
    // The folder's own path, as file() of an empty name; the server runs there, which lets tests
    // check afterwards that it left no file.
    std::string folder_path() const { return folder.file(""); }
};

// The two headers a browser sends from a page: the server it addressed and the origin the page
// came from.
httplib::Headers as_browser(const std::string& host, const std::string& origin) {
    return {{"Host", host}, {"Origin", origin}};
}

// Changes settings through the query of an empty text/plain POST and returns the JSON reply; a
// body that is not JSON makes parse throw, which fails the test.
nlohmann::json post_settings(httplib::Client& client, const std::string& query) {
    const auto answer = client.Post("/settings?" + query, "", "text/plain");
    EXPECT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    return nlohmann::json::parse(answer->body);
}

// Polls until the full-quality image of the settings can be saved.
httplib::Result wait_for_save(httplib::Client& client, const std::string& path) {
    // Asks again every 20 milliseconds while the answer is 409 and returns the first other answer,
    // a failed request, or after two minutes the last 409; a query other than the settings
    // rendered also answers 409, so it would be polled to the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        auto answer = client.Get(path);
        if (!answer || answer->status != 409 || std::chrono::steady_clock::now() > deadline) {
            return answer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(PreviewServer, ServesThePageSettingsAndFrames) {
    Server server;
    ASSERT_FALSE(server.process.url().empty()) << server.process.end().err;
    // The loopback address with the port the server chose, since it was started with --port 0.
    EXPECT_EQ(server.process.url(),
              "http://127.0.0.1:" + std::to_string(server.process.port()) + "/");

    const auto page = server.client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<title>kelmora live preview</title>"), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
    EXPECT_EQ(page->body.find("http://"), std::string::npos) << "the page asks no other site";
    EXPECT_EQ(page->body.find("https://"), std::string::npos) << "the page asks no other site";

    const auto settings = server.client.Get("/settings");
    ASSERT_TRUE(settings);
    const nlohmann::json current = nlohmann::json::parse(settings->body);
    // The defaults come as strings for amount and clip and as a number for width; the command
    // repeats every camera and lens setting with its value and --out, so a shell can run it as it
    // stands.
    EXPECT_EQ(current["amount"], "0.75");
    EXPECT_EQ(current["clip"], "on");
    EXPECT_EQ(current["width"], 96);
    EXPECT_EQ(current["command"],
              "kelmora-render --shader kelmora --width 96 --height 54 --spp 4 --eye 0,1.6,7 "
              "--look-at 0,1.4,-4 --up 0,1,0 --focal 1 --aperture 3 --amount 0.75 --scale-x 1 "
              "--scale-y 1 --scale-z 1 --clip-value 1 --out fisheye.png");

    // The event stream's first frame, then its picture.
    std::string events;
    // The receiver keeps the stream open while it returns true, until a blank line follows the
    // first "event: frame"; before that event arrives, find gives npos and find("\n\n", npos) is
    // npos too, so reading goes on.
    server.client.Get("/events", [&](const char* data, std::size_t length) {
        events.append(data, length);
        return events.find("\n\n", events.find("event: frame")) == std::string::npos;
    });
    const auto data = events.find("data: ", events.find("event: frame"));
    ASSERT_NE(data, std::string::npos) << events;
    // The 6 skips "data: " and the length runs to the end of that line, so only the event's JSON
    // is parsed.
    const nlohmann::json frame =
        nlohmann::json::parse(events.substr(data + 6, events.find('\n', data) - data - 6));
    EXPECT_EQ(frame["view"], "lens");
    const auto picture = server.client.Get("/frame?view=lens");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    // Bytes 1 to 3 of a PNG signature are the letters PNG, byte 0 being 0x89.
    EXPECT_EQ(picture->body.substr(1, 3), "PNG");
}

TEST(PreviewServer, BadValuesGetA400WithTheirReason) {
    Server server;
    ASSERT_FALSE(server.process.url().empty()) << server.process.end().err;
    // Each request with the start of the reason its 400 must give; queries are sent unencoded, so
    // "%0A%0D", "%zz", ";" and "&&" reach the server as written, and a repeat with the same value
    // is refused like one with another.
    const std::pair<std::string, std::string> cases[] = {
        {"POST /settings?amount=abc", "amount: 'abc' is not a number"},
        {"POST /settings?scale_x=1.5.2", "scale_x: '1.5.2' is not a number"},
        {"POST /settings?clip=maybe", "clip: 'maybe' is not a whole number"},
        {"POST /settings?pinhole=1", "pinhole: expects on or off, not '1'"},
        {"POST /settings?amount=1&amount=2", "amount: given more than once"},
        {"POST /settings?focal=2", "unknown parameter 'focal'"},
        {"POST /settings?amount=%0A%0D", "amount: the value holds spaces"},
        {"GET /?scale_z=x", "scale_z: 'x' is not a number"},
        {"GET /save.png?amount=--1", "amount: '--1' is not a number"},
        {"GET /frame?view=side", "view: expects lens or pinhole"},
        {"GET /frame?id=0", "id: expects a frame id"},
        {"GET /frame?x=1", "x: unknown parameter"},
        {"POST /settings?amount=junk=0.3", "amount: the value holds a second '='"},
        {"POST /settings?amount=0.5;scale_x=2", "amount: ';' does not separate parameters"},
        {"POST /settings?clip=on=off", "clip: the value holds a second '='"},
        {"POST /settings?amount=1&amount=1", "amount: given more than once"},
        {"POST /settings?=1", "a parameter has no name"},
        {"POST /settings?amount", "amount: has no value"},
        {"POST /settings?amount=1&&clip=on", "an empty parameter"},
        {"POST /settings?amount=%zz", "amount: the value holds a '%'"},
        {"POST /settings", "the change names no setting"},
        {"GET /settings?bogus=1", "bogus: unknown parameter"},
        {"GET /controls?amount=1", "amount: unknown parameter"},
        {"GET /events?x=1", "x: unknown parameter"},
    };
    for (const auto& [request, reason] : cases) {
        // rfind from 0 matches only at the start: the request begins with "POST ".
        const bool post = request.rfind("POST ", 0) == 0;
        const std::string path = request.substr(request.find(' ') + 1);
        const auto answer =
            post ? server.client.Post(path, "", "text/plain") : server.client.Get(path);
        ASSERT_TRUE(answer) << request;
        EXPECT_EQ(answer->status, 400) << request;
        // The reason must start the body.
        EXPECT_EQ(answer->body.rfind(reason, 0), 0u) << request << ": " << answer->body;
        // Exactly one newline, as the last character: the reply is a single line.
        EXPECT_EQ(answer->body.find('\n'), answer->body.size() - 1) << "one line: " << answer->body;
    }
    // None of them changed anything, and neither do the settings in force sent again.
    EXPECT_EQ(post_settings(server.client, "amount=0.75&clip=on")["generation"], 1);
    const nlohmann::json current = nlohmann::json::parse(server.client.Get("/settings")->body);
    EXPECT_EQ(current["generation"], 1);
}

// The page asks for each frame it hears of; one already replaced by a newer
// one of its view is no error, and one not yet made is not found.
TEST(PreviewServer, AReplacedFrameIsNoContent) {
    Server server;
    ASSERT_FALSE(server.process.url().empty()) << server.process.end().err;
    // The query the server gives for its settings in force, so that wait_for_save asks for exactly
    // what it renders.
    const std::string query = nlohmann::json::parse(server.client.Get("/settings")->body)["query"];
    ASSERT_EQ(wait_for_save(server.client, "/save.png?" + query)->status, 200);
    // The full-quality image is kept before its frame is encoded and
    // published: wait until a frame after the quick one is the newest.
    long id = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The id comes from the X-Kelmora-Frame header of the newest lens frame; id 1 is the quick
    // one, so this waits up to thirty seconds for a later one, and std::stol throws if the header
    // is missing or not a number.
    while (id <= 1 && std::chrono::steady_clock::now() < deadline) {
        const auto newest = server.client.Get("/frame?view=lens");
        ASSERT_TRUE(newest);
        id = std::stol(newest->get_header_value("X-Kelmora-Frame"));
        if (id <= 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_GT(id, 1) << "no frame came after the quick one";
    // Frame 1, now replaced, answers 204; the newest answers 200; the next id, not made yet,
    // answers 404.
    const std::pair<long, int> cases[] = {{1, 204}, {id, 200}, {id + 1, 404}};
    for (const auto& [asked, status] : cases) {
        const auto answer = server.client.Get("/frame?view=lens&id=" + std::to_string(asked));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, status) << asked;
    }
}

TEST(PreviewServer, RefusesOtherHostsOriginsAndSites) {
    Server server;
    ASSERT_FALSE(server.process.url().empty()) << server.process.end().err;
    const std::string own = "127.0.0.1:" + std::to_string(server.process.port());
    const std::string own_origin = "http://" + own;

    // A Host naming another host with the server's own port is refused, with a reason that quotes
    // the header.
    const auto rebound = server.client.Get(
        "/settings", {{"Host", "evil.example:" + std::to_string(server.process.port())}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
    EXPECT_EQ(rebound->body.rfind("the Host header 'evil.example:", 0), 0u) << rebound->body;

    // The right Host but an Origin of another site: the change is refused.
    const auto foreign = server.client.Post(
        "/settings?amount=0.1", as_browser(own, "http://evil.example"), "", "text/plain");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    EXPECT_EQ(foreign->body, "a change from another origin is refused\n");

    // Even a download is refused when the browser marks the request as cross-site.
    const auto cross_site =
        server.client.Get("/save.png", {{"Host", own}, {"Sec-Fetch-Site", "cross-site"}});
    ASSERT_TRUE(cross_site);
    EXPECT_EQ(cross_site->status, 403);

    // With Host and Origin both the server's own the same change is accepted, and generation going
    // from 1 to 2 shows it was the only one of these four requests to change anything.
    const auto same =
        server.client.Post("/settings?amount=0.1", as_browser(own, own_origin), "", "text/plain");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 200) << same->body;
    EXPECT_EQ(nlohmann::json::parse(server.client.Get("/settings")->body)["generation"], 2);
}

TEST(PreviewServer, RefusesOversizedRequests) {
    Server server;
    ASSERT_FALSE(server.process.url().empty()) << server.process.end().err;
    // Status 414 is for the length of the URL and 413 for the size of the body; the last request
    // shows the server survives both.
    const auto long_url = server.client.Get("/settings?amount=" + std::string(9000, '1'));
    ASSERT_TRUE(long_url);
    EXPECT_EQ(long_url->status, 414);
    const auto big_body = server.client.Post("/settings", std::string(5000, 'a'), "text/plain");
    ASSERT_TRUE(big_body);
    EXPECT_EQ(big_body->status, 413);
    EXPECT_EQ(server.client.Get("/settings")->status, 200) << "and it still answers";
}

TEST(PreviewServer, SavesWhatItsCommandLineRenders) {
    Server server;
    ASSERT_FALSE(server.process.url().empty()) << server.process.end().err;
    const nlohmann::json settings =
        post_settings(server.client, "amount=-0.3&scale_y=0.8&clip=5&pinhole=on");
    const std::string query = settings["query"];
    // The query names all six settings in a fixed order, filling in scale_x and scale_z at 1
    // though only four settings were posted.
    EXPECT_EQ(query, "amount=-0.3&scale_x=1&scale_y=0.8&scale_z=1&clip=5&pinhole=on");
    const auto png = wait_for_save(server.client, "/save.png?" + query);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->status, 200) << png->body;
    EXPECT_EQ(png->get_header_value("Content-Disposition"), "attachment; filename=\"fisheye.png\"");
    const auto exr = server.client.Get("/save.exr?" + query);
    ASSERT_TRUE(exr);
    ASSERT_EQ(exr->status, 200) << exr->body;
    // A query naming settings other than those rendered answers 409 at once; it is not polled.
    const auto other = server.client.Get("/save.png?amount=0.31");
    EXPECT_EQ(other->status, 409) << "not the settings rendered";

    // The command the page shows, as a shell reads it, writing into the folder.
    std::vector<std::string> words = shell_split(settings["command"]);
    // shell_split keeps the first word as it is; it must be the program's name, which is dropped
    // since render() is given only the arguments.
    ASSERT_EQ(words.front(), "kelmora-render");
    words.erase(words.begin());
    for (const char* format : {"png", "exr"}) {
        std::vector<std::string> arguments = words;
        const std::string cli_file = server.folder.file(std::string("cli.") + format);
        // A second --out, into the scratch folder, after the command's own.
        arguments.insert(arguments.end(), {"--out", cli_file});
        const ProgramResult cli = render(arguments);
        ASSERT_EQ(cli.exit_code, 0) << cli.err;
        const std::string saved_file = server.folder.file(std::string("saved.") + format);
        // The download goes to a file of the same extension so that read_pixels can read it; the
        // first letter of format tells png from exr.
        std::ofstream(saved_file, std::ios::binary) << (format[0] == 'p' ? png->body : exr->body);
        const Pixels from_cli = read_pixels(cli_file);
        const Pixels saved = read_pixels(saved_file);
        EXPECT_EQ(saved.stored, from_cli.stored);
        EXPECT_EQ(saved.values, from_cli.values) << format;
    }
    std::ifstream cli_png(server.folder.file("cli.png"), std::ios::binary);
    const std::string cli_bytes((std::istreambuf_iterator<char>(cli_png)), {});
    // The PNG must match byte for byte, not only by its pixels; the EXR is compared only by its
    // pixels.
    EXPECT_EQ(cli_bytes, png->body) << "the PNG is the same file, byte for byte";
}

TEST(PreviewServer, StopsOnSignalsWithinASecondLeavingNoFile) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        Server server;
        ASSERT_FALSE(server.process.url().empty()) << server.process.end().err;
        // A change is posted first, so it stops with settings other than those it started with.
        post_settings(server.client, "amount=0.5");
        // A viewer stays connected to the event stream meanwhile.
        std::atomic<bool> streaming{false};
        // The receiver returns true for every chunk, so this Get returns only when the server ends
        // the stream, and join waits for that.
        std::thread viewer([&] {
            httplib::Client client("127.0.0.1", server.process.port());
            client.Get("/events", [&](const char*, std::size_t) {
                streaming = true;
                return true;
            });
        });
        while (!streaming) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const ServerEnd end = server.process.stop(signal_number);
        viewer.join();
        EXPECT_EQ(end.exit_code, 0) << end.err;
        // seconds runs from the signal to the exit, with the viewer still connected.
        EXPECT_LT(end.seconds, 1.0);
        EXPECT_EQ(end.err, "");
        EXPECT_NE(end.out.find("kelmora-render: live preview stopped"), std::string::npos);
        EXPECT_TRUE(server.folder.entries().empty());
    }
}

// Stop signals that keep coming while it stops and exits (`timeout` sends
// one to the process and one to its group, which can come much later on a
// busy machine) are spent: it still exits as asked.
TEST(PreviewServer, StopSignalsThatKeepComingAreSpent) {
    Server server;
    ASSERT_FALSE(server.process.url().empty()) << server.process.end().err;
    // The pid of kelmora-render itself, not of `timeout`, so the signals reach it directly.
    const pid_t renderer = server.process.server_pid();
    ASSERT_GT(renderer, 0);
    std::atomic<bool> done{false};
    std::thread repeats([&] {
        // SIGTERM every 200 microseconds until done is set or kill fails, as it does once the
        // process is gone.
        while (!done && kill(renderer, SIGTERM) == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // end() waits for the exit the repeated signals cause; done is set only after it returns, so
    // signals keep coming through the whole stop.
    const ServerEnd end = server.process.end();
    done = true;
    repeats.join();
    EXPECT_EQ(end.exit_code, 0) << end.err;
    EXPECT_NE(end.out.find("kelmora-render: live preview stopped"), std::string::npos);
}

TEST(PreviewServer, BadStartsAreRefusedWithOneLine) {
    Server first;
    // The first server holds a port, so the last case can ask for one that is taken.
    ASSERT_FALSE(first.process.url().empty()) << first.process.end().err;
    const std::string taken = std::to_string(first.process.port());
    // Arguments, exit code, and how stderr must go on after "kelmora-render: "; an empty reason
    // checks only that prefix.
    const std::tuple<std::vector<std::string>, int, std::string> cases[] = {
        {{"--port", "8490"}, 2, "--port requires --serve"},
        {{"--serve", "--port", "65536"}, 2, "--port: '65536' is out of range"},
        {{"--serve", "--bind", "example.com"}, 2, "--bind: 'example.com' is not an IPv4 or IPv6"},
        {{"--serve", "--compare"}, 2, ""},
        {{"--serve", "--no-lens"}, 2, ""},
        {{"--serve", "--plugin", "/nonexistent.so"}, 1, ""},
        {{"--serve", "--port", taken}, 1, "cannot listen on 127.0.0.1:" + taken},
    };
    for (const auto& [arguments, exit_code, reason] : cases) {
        // Run directly with a 60 second limit, not through ServerProcess, since none of these is
        // to start serving.
        const ProgramResult result = run_program(KELMORA_RENDER_EXE, arguments, 60);
        SCOPED_TRACE(result.err);
        EXPECT_EQ(result.exit_code, exit_code);
        EXPECT_EQ(result.err.find("kelmora-render: " + reason), 0u);
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);
        EXPECT_EQ(result.out, "");
    }
}

// With --warp the page shows the user's image through the lens: what it
// saves is what `kelmora-render --warp` writes with the command it shows,
// and its STMap download is the map `--stmap` writes for the same settings.
TEST(PreviewServer, ShowsAnImageThroughTheLensAndSavesItsMap) {
    const ScratchFolder folder;
    const std::string plate = folder.file("plate.png");
    // The plate is a plain render without the lens, at small_frame's size.
    ASSERT_EQ(render({"--no-lens", "--spp", "1", "--width", "96", "--height", "54", "--out", plate})
                  .exit_code,
              0);
    // Not a Server, so no small_frame: width and height come from the plate.
    ServerProcess process({"--warp", plate, "--threads", "2"}, folder.file(""));
    ASSERT_FALSE(process.url().empty()) << process.end().err;
    httplib::Client client("127.0.0.1", process.port());
    client.set_read_timeout(30);
    const nlohmann::json settings = post_settings(client, "amount=0.5&scale_x=1.2");
    EXPECT_EQ(settings["width"], 96) << "the image's own size";
    EXPECT_EQ(settings["height"], 54);
    const std::string query = settings["query"];
    const auto png = wait_for_save(client, "/save.png?" + query);
    ASSERT_TRUE(png);
    ASSERT_EQ(png->status, 200) << png->body;
    // Asked without polling, once the image for the same query could be saved.
    const auto map = client.Get("/save-stmap.exr?" + query);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->status, 200) << map->body;
    EXPECT_EQ(map->get_header_value("Content-Disposition"),
              "attachment; filename=\"fisheye-stmap.exr\"");

    std::vector<std::string> words = shell_split(settings["command"]);
    ASSERT_EQ(words.front(), "kelmora-render");
    words.erase(words.begin());
    // The command shown ends in its --out value, so its last word is replaced by a file in the
    // scratch folder.
    words.back() = folder.file("cli.png");
    const ProgramResult cli = render(words);
    ASSERT_EQ(cli.exit_code, 0) << cli.err;
    // The page holds linear light, and so decodes the image's sRGB and
    // encodes it again: the same to within two levels of the 8-bit file, with
    // the alpha multiplied in (where alpha is a level or two, the colour
    // taken out of it is as coarse as the alpha).
    std::ofstream(folder.file("saved.png"), std::ios::binary) << png->body;
    const Pixels saved = read_pixels(folder.file("saved.png"));
    const Pixels from_cli = read_pixels(folder.file("cli.png"));
    ASSERT_EQ(saved.values.size(), from_cli.values.size());
    float most = 0.0f;
    for (std::size_t i = 0; i < saved.values.size(); i += 4) {
        for (std::size_t channel = 0; channel < 4; ++channel) {
            // Colour is compared multiplied by alpha and alpha as it is, so a coarse colour under
            // a tiny alpha counts for little; most keeps the largest difference over every channel
            // of every pixel.
            const auto associated = [&](const Pixels& pixels) {
                return channel == 3 ? pixels.values[i + 3]
                                    : pixels.values[i + channel] * pixels.values[i + 3];
            };
            most = std::max(most, std::fabs(associated(saved) - associated(from_cli)));
        }
    }
    // Two levels of an 8-bit channel: 2/255, about 0.0078.
    EXPECT_LE(most, 2.0f / 255.0f);

    std::ofstream(folder.file("saved-stmap.exr"), std::ios::binary) << map->body;
    // The saved map holds the command that writes it in its kelmora:command attribute, and at()
    // throws if that is missing; the first word, the program, is dropped.
    words = shell_split(kelmora_attributes(folder.file("saved-stmap.exr")).at("kelmora:command"));
    words.erase(words.begin());
    const auto map_flag = std::find(words.begin(), words.end(), "--stmap");
    ASSERT_NE(map_flag, words.end());
    // A value must follow --stmap; it is replaced so the map is written into the scratch folder.
    ASSERT_NE(map_flag + 1, words.end());
    *(map_flag + 1) = folder.file("cli-stmap.exr");
    const ProgramResult stmap = render(words);
    ASSERT_EQ(stmap.exit_code, 0) << stmap.err;
    EXPECT_EQ(read_pixels(folder.file("saved-stmap.exr")).values,
              read_pixels(folder.file("cli-stmap.exr")).values);
    // Stopped here rather than left to the destructor, so that its exit code is checked.
    EXPECT_EQ(process.stop(SIGTERM).exit_code, 0);
}

} // namespace
