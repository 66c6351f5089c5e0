// A reader program kept running for a whole run of kelmora-render. Loading
// the image libraries is most of an image reader's start (about 0.4 s for
// OpenImageIO and what it links), which a sequence of plates or a scene's
// textures paid once a file. A kept program loads them once and forks a
// fresh copy of itself for each file, so that every file is still read in a
// process of its own, under the read's limits, that ends with the read;
// the program that forks it reads nothing itself.
#ifndef KELMORA_RENDER_COMMON_READER_SERVER_H
#define KELMORA_RENDER_COMMON_READER_SERVER_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace krender {

// The argument that starts a reader program as a server on its reply
// descriptor, which is then a socket to the parent.
constexpr char serve_argument[] = "--serve";

// A read asked of the server: the wall and CPU seconds it may take, and the
// words of its command line (the program's name first).
struct ServedRequest {
    double seconds = 0.0;
    double cpu_seconds = 0.0;
    std::vector<std::string> words;
};

// How the read's process ended: its wait status, whether the server ended
// it for running out of wall time, and the CPU time it used.
struct ServedEnding {
    std::int32_t status = 0;
    std::int32_t timed_out = 0;
    double cpu_seconds = 0.0;
};

// The parent's side. Sends the request with the descriptors the read
// writes its reply to and reads its input from (-1 for none); false when
// the server has gone.
bool send_served_request(int socket, const ServedRequest& request, int reply_fd, int input_fd);

enum class ServedWait { ended, server_gone, too_late };
// Waits until `deadline` for the read's ending.
ServedWait receive_served_ending(int socket, std::chrono::steady_clock::time_point deadline,
                                 ServedEnding& ending);

// The reader's side: serves requests on `socket` until the parent goes,
// each in a forked copy that runs `read_one(argc, argv)` with the reply
// descriptor and standard input the request gave. Returns the exit status
// for the server.
int serve_reads(int socket, const std::function<int(int, char**)>& read_one);

} // namespace krender

#endif
