/*
 * A test client on raw loopback TCP: it sends bytes as given, reads until a deadline, a closed
 * connection or a marker, and checks whether the server hung up. Each wait is bounded by a poll
 * timeout, a remaining deadline or a send timeout. The free helpers pick apart the text of
 * HTTP/1.x answers and build a request with the Host header the server takes.
 */
#include "raw_client.h"

#include <cstring>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawConnection::RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With a 10-second send timeout, a send to a server that has stopped reading gives up and
    // returns false instead of blocking the test.
    const timeval limit{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool RawConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes writing to a connection the peer closed return an error instead of
        // raising SIGPIPE, which would end the test process. The loop covers sends that take only
        // part of the bytes.
        const ssize_t step = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (step <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(step);
    }
    return true;
}

std::size_t RawConnection::send_repeated(const std::string& piece, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i) {
        if (!send(piece)) {
            return i;
        }
    }
    return times;
}

std::string RawConnection::read_all(std::chrono::milliseconds within, const std::string& until) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    std::string got;
    for (;;) {
        // The time left is worked out again on each pass, so several small reads together still
        // stop at the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd_, POLLIN, 0};
        // A poll timeout or error returns whatever has come so far.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return got;
        }
        char buffer[65536];
        const ssize_t step = recv(fd_, buffer, sizeof buffer, 0);
        if (step <= 0) {
            return got;
        }
        got.append(buffer, static_cast<std::size_t>(step));
        // The marker is searched for in everything gathered, so it is found even when it arrives
        // split across two reads.
        if (!until.empty() && got.find(until) != std::string::npos) {
            return got;
        }
    }
}

bool RawConnection::closed_by_server(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd_, POLLIN, 0};
        // Waiting is done in 50 ms slices. Data that arrives is read and thrown away, and recv
        // returning 0 (an orderly close) or an error (a reset) counts as closed.
        if (poll(&ready, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t step = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (step <= 0) {
                return true;
            }
        }
    }
    return false;
}

int status_of(const std::string& answer) {
    // In "HTTP/1.1 200 OK" the code starts at index 9 and atoi reads 200. At least 12 characters
    // are needed for the three digits to be there.
    return answer.rfind("HTTP/1.", 0) == 0 && answer.size() >= 12 ? std::atoi(answer.c_str() + 9)
                                                                  : 0;
}

int count_status(const std::string& answer, int status) {
    const std::string line = " " + std::to_string(status) + " ";
    int count = 0;
    for (std::size_t at = answer.find("HTTP/1.1"); at != std::string::npos;
         at = answer.find("HTTP/1.1", at + 1)) {
        // The code must have a space on both sides: at at + 8, "HTTP/1.1 404 Not Found" matches "
        // 404 ".
        count += answer.compare(at + 8, line.size(), line) == 0 ? 1 : 0;
    }
    return count;
}

std::string body_of(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    // The body is everything after the first blank line, and empty when the headers have not all
    // arrived.
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

std::string request(const std::string& line, int port, const std::string& headers) {
    // Each extra header must end in "\r\n"; the last "\r\n" closes the header block.
    return line + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + headers +
           "\r\n";
}
