// The request and the ending travel as single packets on a local socket,
// the request with the read's descriptors beside it. Both ends are this
// program's, on one machine, so numbers go in the machine's own layout.
#include "common/reader_server.h"

#include "common/child_reader.h"
#include "common/reader_sandbox.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace krender {

namespace {

using Clock = std::chrono::steady_clock;

// The longest request: a command line of a few words and a file's path.
constexpr std::size_t longest_request = 65536;
constexpr std::size_t request_head = 2 * sizeof(double);
// A request's descriptors: the reply's and, for bytes, the input's.
constexpr int most_descriptors = 2;

std::vector<char> request_bytes(const ServedRequest& request) {
    std::vector<char> bytes(request_head);
    std::memcpy(bytes.data(), &request.seconds, sizeof(double));
    std::memcpy(bytes.data() + sizeof(double), &request.cpu_seconds, sizeof(double));
    for (const std::string& word : request.words) {
        bytes.insert(bytes.end(), word.begin(), word.end());
        bytes.push_back('\0');
    }
    return bytes;
}

// The request in `bytes`, or false for one that is not whole.
bool request_of(const char* bytes, std::size_t size, ServedRequest& request) {
    if (size <= request_head || bytes[size - 1] != '\0') {
        return false;
    }
    std::memcpy(&request.seconds, bytes, sizeof(double));
    std::memcpy(&request.cpu_seconds, bytes + sizeof(double), sizeof(double));
    for (std::size_t at = request_head; at < size;) {
        request.words.emplace_back(bytes + at);
        at += request.words.back().size() + 1;
    }
    return request.seconds > 0.0 && request.cpu_seconds > 0.0;
}

int milliseconds_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

struct Received {
    ServedRequest request;
    int fds[most_descriptors] = {-1, -1};
    int fd_count = 0;

    void close_fds() {
        for (int i = 0; i < fd_count; ++i) {
            close(fds[i]);
        }
        fd_count = 0;
    }
};

// The next request; false once the parent has gone or sent something that
// is no request.
bool receive_request(int socket, Received& received) {
    static char bytes[longest_request];
    alignas(cmsghdr) char control[CMSG_SPACE(most_descriptors * sizeof(int))];
    iovec part{bytes, sizeof bytes};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = -1;
    do {
        got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return false;
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            const auto count = static_cast<int>((header->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            received.fd_count = std::min(count, most_descriptors);
            std::memcpy(received.fds, CMSG_DATA(header),
                        static_cast<std::size_t>(received.fd_count) * sizeof(int));
        }
    }
    const bool whole = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 &&
                       received.fd_count >= 1 &&
                       request_of(bytes, static_cast<std::size_t>(got), received.request);
    if (!whole) {
        received.close_fds();
    }
    return whole;
}

// In the forked copy: the read's limits and descriptors, then the read.
[[noreturn]] void read_in_copy(const Received& received,
                               const std::function<int(int, char**)>& read_one) {
    // Killed with the server, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    limit_cpu_time(received.request.cpu_seconds);
    if (received.fd_count > 1) {
        dup2(received.fds[1], 0);
    }
    // Over the socket: the read never talks to the parent.
    dup2(received.fds[0], reader_reply_descriptor);
#ifdef SYS_close_range
    syscall(SYS_close_range, reader_reply_descriptor + 1, ~0u, 0);
#endif
    std::vector<std::string> words = received.request.words;
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    _exit(read_one(static_cast<int>(words.size()), argv.data()));
}

// A descriptor that turns readable when the process ends, so that its end
// wakes the wait at once; -1 where the system has none.
int process_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    static_cast<void>(pid);
    return -1;
#endif
}

// Waits up to `wait_ms` for the parent to go or, when `process` is a
// descriptor, for that process to end first; true when the parent went.
bool parent_gone(int socket, int process, int wait_ms) {
    pollfd watched[2] = {{socket, 0, 0}, {process, POLLIN, 0}};
    const nfds_t count = process >= 0 ? 2 : 1;
    return poll(watched, count, wait_ms) > 0 && (watched[0].revents & (POLLHUP | POLLERR)) != 0;
}

// Waits for the read's process, ending it when its time is up or the
// parent has gone.
ServedEnding wait_for_read(pid_t pid, const ServedRequest& request, int socket) {
    const double before = cpu_seconds_of_children();
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(request.seconds));
    const int process = process_descriptor(pid);
    ServedEnding ending;
    bool killed = false;
    for (int wait_ms = 0;; wait_ms = std::min(wait_ms + 1, 5)) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            ending.status = done == pid ? status : 0;
            break;
        }
        const bool late = Clock::now() >= deadline;
        const int poll_ms = process >= 0 ? std::max(1, milliseconds_until(deadline)) : wait_ms;
        if ((late || parent_gone(socket, process, poll_ms)) && !killed) {
            kill(pid, SIGKILL);
            killed = true;
            ending.timed_out = late ? 1 : 0;
        }
    }
    if (process >= 0) {
        close(process);
    }
    ending.cpu_seconds = cpu_seconds_of_children() - before;
    return ending;
}

} // namespace

bool send_served_request(int socket, const ServedRequest& request, int reply_fd, int input_fd) {
    std::vector<char> bytes = request_bytes(request);
    if (bytes.size() > longest_request) {
        return false;
    }
    const int fds[most_descriptors] = {reply_fd, input_fd};
    const std::size_t fd_count = input_fd >= 0 ? 2 : 1;
    alignas(cmsghdr) char control[CMSG_SPACE(most_descriptors * sizeof(int))] = {};
    iovec part{bytes.data(), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(fd_count * sizeof(int));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(fd_count * sizeof(int));
    std::memcpy(CMSG_DATA(header), fds, fd_count * sizeof(int));
    ssize_t sent = -1;
    do {
        sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(bytes.size());
}

ServedWait receive_served_ending(int socket, Clock::time_point deadline, ServedEnding& ending) {
    for (;;) {
        pollfd watched{socket, POLLIN, 0};
        const int ready = poll(&watched, 1, milliseconds_until(deadline));
        if (ready < 0 && errno != EINTR) {
            return ServedWait::server_gone;
        }
        if (ready > 0) {
            const ssize_t got = recv(socket, &ending, sizeof ending, 0);
            if (got == static_cast<ssize_t>(sizeof ending)) {
                return ServedWait::ended;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return ServedWait::server_gone;
        }
        if (Clock::now() >= deadline) {
            return ServedWait::too_late;
        }
    }
}

int serve_reads(int socket, const std::function<int(int, char**)>& read_one) {
    for (;;) {
        Received received;
        if (!receive_request(socket, received)) {
            return 0;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            read_in_copy(received, read_one);
        }
        ServedEnding ending;
        if (pid < 0) {
            ending.status = reader_reply_not_written << 8;
        } else {
            ending = wait_for_read(pid, received.request, socket);
        }
        received.close_fds();
        if (send(socket, &ending, sizeof ending, MSG_NOSIGNAL) !=
            static_cast<ssize_t>(sizeof ending)) {
            return 0;
        }
    }
}

} // namespace krender
