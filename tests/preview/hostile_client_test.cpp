// kelmora-render --serve against a hostile client on the same machine:
// floods of bytes in every part of a request, clients that send a byte at a
// time or hold connections idle, and a stop while the scene still loads. The
// server must refuse each flood before holding it, stay within a memory
// ceiling, keep answering a well-behaved client within a second, and stop
// within a second whatever it is doing.
#include "raw_client.h"
#include "render_files.h"
#include "server_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The server's resident memory may grow by at most this over its idle size
// while it is flooded.
const long memory_ceiling_kilobytes = 64 * 1024;
const std::chrono::seconds request_deadline{5};

const std::vector<std::string> small_frame{"--width", "320", "--height",  "180",
                                           "--spp",   "4",   "--threads", "2"};

struct Server {
    ScratchFolder folder;
    ServerProcess process{small_frame, folder.file("")};
    int port() const { return process.port(); }
};

// A well-behaved page load: its time, or a minute when it failed.
std::chrono::milliseconds page_load(int port) {
    const auto start = Clock::now();
    RawConnection client(port);
    const bool sent =
        client.valid() && client.send(request("GET /", port, "Connection: close\r\n"));
    const std::string answer = sent ? client.read_all(10s) : "";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return status_of(answer) == 200 ? took : std::chrono::milliseconds(60000);
}

struct Flood {
    const char* what;
    std::string head;  // sent first
    std::string piece; // then this, over and over
    std::size_t times;
    int status; // the refusal expected
};

std::vector<Flood> floods(int port) {
    const std::string mebibyte(1 << 20, 'a');
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    return {
        {"a chunked body of 256 MiB",
         request("POST /settings?amount=0.3", port, "Transfer-Encoding: chunked\r\n"),
         "100000\r\n" + mebibyte + "\r\n", 256, 411},
        {"a body that would decompress to 256 MiB",
         request("POST /settings?amount=0.3", port,
                 "Content-Encoding: br\r\nContent-Length: 211\r\n"),
         std::string(211, '\x8b'), 1, 415},
        {"a request line of 256 MiB", "GET /?amount=", mebibyte, 256, 414},
        {"a header line of 256 MiB", "GET / HTTP/1.1\r\n" + host + "X-Filler: ", mebibyte, 256,
         431},
        {"20,000 headers", "GET / HTTP/1.1\r\n" + host, "X-Filler: 1\r\n", 20000, 431},
    };
}

TEST(PreviewHostileClient, FloodsAreRefusedBeforeTheyAreHeld) {
    Server server;
    ASSERT_FALSE(server.process.url().empty()) << server.process.end().err;
    std::this_thread::sleep_for(1s); // the first frames rendered
    const long idle = server.process.resident_kilobytes();
    for (const Flood& flood : floods(server.port())) {
        SCOPED_TRACE(flood.what);
        RawConnection attacker(server.port());
        ASSERT_TRUE(attacker.valid());
        std::string answer;
        std::thread reader([&] { answer = attacker.read_all(30s); });
        attacker.send(flood.head);
        attacker.send_repeated(flood.piece, flood.times);
        reader.join();
        EXPECT_EQ(status_of(answer), flood.status) << answer.substr(0, 200);
        EXPECT_LT(server.process.peak_resident_kilobytes() - idle, memory_ceiling_kilobytes);
        EXPECT_LT(page_load(server.port()), 1s) << "and it still answers";
    }
    EXPECT_LT(server.process.resident_kilobytes() - idle, memory_ceiling_kilobytes);
}

// Connections that each send a header byte at `interval`: none may hold up
// a page load, and each is closed at the request deadline.
struct Slowloris {
    int connections;
    std::chrono::milliseconds interval;
};

TEST(PreviewHostileClient, SlowClientsHoldUpNoOne) {
    for (const Slowloris& slow :
         {Slowloris{24, 500ms}, Slowloris{30, 1000ms}, Slowloris{64, 500ms}}) {
        SCOPED_TRACE(std::to_string(slow.connections) + " slow connections");
        Server server;
        ASSERT_FALSE(server.process.url().empty()) << server.process.end().err;
        std::vector<std::unique_ptr<RawConnection>> drips;
        for (int i = 0; i < slow.connections; ++i) {
            drips.push_back(std::make_unique<RawConnection>(server.port()));
            ASSERT_TRUE(drips.back()->valid());
        }
        const std::string slow_request = request("GET /", server.port());
        std::atomic<bool> done{false};
        std::thread dripping([&] {
            for (std::size_t at = 0; !done && at < slow_request.size(); ++at) {
                for (auto& drip : drips) {
                    drip->send(slow_request.substr(at, 1));
                }
                std::this_thread::sleep_for(slow.interval);
            }
        });
        const auto start = Clock::now();
        while (Clock::now() - start < 3s) {
            EXPECT_LT(page_load(server.port()), 1s);
            std::this_thread::sleep_for(200ms);
        }
        // Each closed at the deadline, counted from its opening.
        const auto closing = start + request_deadline + 2s;
        for (auto& drip : drips) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(closing - Clock::now());
            EXPECT_TRUE(drip->closed_by_server(std::max(left, 0ms)));
        }
        done = true;
        dripping.join();
    }
}

// Open event streams and idle keep-alive connections (as browsers leave
// them) leave room for a new page, and the idle ones are closed.
TEST(PreviewHostileClient, StreamsAndIdleConnectionsLeaveRoom) {
    Server server;
    ASSERT_FALSE(server.process.url().empty()) << server.process.end().err;
    std::vector<std::unique_ptr<RawConnection>> streams, idle;
    for (int i = 0; i < 8; ++i) {
        streams.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(streams.back()->send(request("GET /events", server.port())));
        EXPECT_EQ(status_of(streams.back()->read_all(5s, "\r\n\r\n")), 200);
    }
    for (int i = 0; i < 16; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(idle.back()->send(request("GET /controls", server.port())));
        EXPECT_EQ(status_of(idle.back()->read_all(5s, "]")), 200);
    }
    EXPECT_LT(page_load(server.port()), 1s);
    for (auto& connection : idle) {
        EXPECT_TRUE(connection->closed_by_server(7s)) << "an idle connection is closed";
    }
    EXPECT_FALSE(streams.front()->closed_by_server(100ms)) << "an event stream is not idle";
}

TEST(PreviewHostileClient, ProtocolEdges) {
    Server server;
    ASSERT_FALSE(server.process.url().empty()) << server.process.end().err;
    const int port = server.port();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        int answers;
    };
    const Case cases[] = {
        {"two Host headers", request("GET /settings", port, host + "Connection: close\r\n"), 400,
         1},
        {"two pipelined requests",
         request("GET /controls", port) + request("GET /settings", port, "Connection: close\r\n"),
         200, 2},
    };
    for (const Case& c : cases) {
        RawConnection client(port);
        ASSERT_TRUE(client.send(c.bytes)) << c.what;
        const std::string answer = client.read_all(5s);
        EXPECT_EQ(count_status(answer, c.status), c.answers) << c.what << ": " << answer;
        EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos) << c.what;
    }
}

// A scene large enough that reading it takes seconds: a grid of triangles.
void write_large_obj(const std::string& path) {
    const int side = 1000;
    std::ofstream obj(path);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            obj << "v " << x << ' ' << y << " 0\n";
        }
    }
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            const int corner = y * side + x + 1;
            obj << "f " << corner << ' ' << corner + 1 << ' ' << corner + side << "\nf "
                << corner + 1 << ' ' << corner + side + 1 << ' ' << corner + side << '\n';
        }
    }
}

// The process whose parent is `parent` and whose name is `name`; 0 if none.
pid_t child_named(pid_t parent, const std::string& name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream status(entry.path() / "status");
        std::string line, comm;
        pid_t ppid = 0;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) {
                comm = line.substr(line.find_first_not_of(" \t", 5));
            } else if (line.rfind("PPid:", 0) == 0) {
                ppid = std::stoi(line.substr(5));
            }
        }
        if (ppid == parent && name.rfind(comm, 0) == 0 && !comm.empty()) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return 0;
}

TEST(PreviewHostileClient, AStopWhileTheSceneLoadsEndsWithinASecond) {
    ScratchFolder folder;
    const std::string scene = folder.file("grid.obj");
    write_large_obj(scene);
    std::vector<std::string> arguments = small_frame;
    arguments.insert(arguments.end(), {"--scene", scene});
    ServerProcess server(arguments, folder.file(""), false);
    pid_t reader = 0;
    const auto deadline = Clock::now() + 30s;
    while (reader == 0 && Clock::now() < deadline) {
        const pid_t renderer = server.server_pid();
        reader = renderer == 0 ? 0 : child_named(renderer, "kelmora-scene-reader");
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(reader, 0) << "the scene reader never started";
    std::this_thread::sleep_for(300ms);
    const ServerEnd end = server.stop(SIGTERM);
    EXPECT_EQ(end.exit_code, 0) << end.err;
    EXPECT_LT(end.seconds, 1.0);
    EXPECT_NE(end.out.find("live preview stopped while loading"), std::string::npos) << end.out;
    errno = 0;
    EXPECT_TRUE(kill(reader, 0) != 0 && errno == ESRCH) << "the scene reader is gone";
}

} // namespace
