// A client on plain sockets, for requests no well-behaved HTTP library
// sends: malformed, enormous, or a byte at a time. Every wait is bounded.
#ifndef KELMORA_TESTS_RAW_CLIENT_H
#define KELMORA_TESTS_RAW_CLIENT_H

#include <chrono>
#include <cstddef>
#include <string>

class RawConnection {
  public:
    // Connects to 127.0.0.1:port; valid() is false when it cannot.
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool valid() const { return fd_ >= 0; }
    // False once the server closed or reset the connection.
    bool send(const std::string& bytes);
    // Sends `piece` `times` times, stopping at the first failure; returns
    // how many were sent whole.
    std::size_t send_repeated(const std::string& piece, std::size_t times);
    // Everything the server sends until it closes the connection, the time
    // is up, or (when given) `until` has come.
    std::string read_all(std::chrono::milliseconds within, const std::string& until = "");
    // Whether the server has closed the connection, waiting at most `within`.
    bool closed_by_server(std::chrono::milliseconds within);

  private:
    int fd_ = -1;
};

// The status of the first answer in `answer` ("HTTP/1.1 200 OK..."); 0 if none.
int status_of(const std::string& answer);

// How many answers `answer` holds with this status.
int count_status(const std::string& answer, int status);

// The first answer's body, when it came whole with a Content-Length.
std::string body_of(const std::string& answer);

// A whole request with the Host header the server takes.
std::string request(const std::string& line, int port, const std::string& headers = "");

#endif
