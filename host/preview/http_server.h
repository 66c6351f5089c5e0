// The preview's HTTP server, on libmicrohttpd: one thread per connection,
// each request bounded before it is read. Its header lines and count must
// fit a small buffer per connection; a body must come with a Content-Length
// no larger than the limit and in no transfer or content coding, or it is
// refused before a byte of it is read; a request must arrive whole within a
// deadline, and an idle connection is closed. Connections are capped in all
// and per client address, so that one client cannot hold every one.
#ifndef KELMORA_PREVIEW_HTTP_SERVER_H
#define KELMORA_PREVIEW_HTTP_SERVER_H

#include "preview/connection_deadlines.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;

namespace krender::preview {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string path;  // decoded, without the query
    std::string query; // as sent: not decoded, without the '?'
    std::string body;
    std::string content_type;
    HeaderList headers; // as sent, in order

    // The value of the first header of this name (any case); empty if none.
    std::string header(const std::string& name) const;
    // How many headers of this name (any case) the request has.
    int header_count(const std::string& name) const;
};

// Appends what is to be sent next to `out`, waiting a little for it when
// there is nothing yet; returns false when the stream ends.
using StreamWriter = std::function<bool(std::string& out)>;

struct HttpResponse {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body;
    HeaderList headers;
    StreamWriter stream; // when set, sent instead of the body, until it ends
};

using HttpHandler = std::function<void(const HttpRequest&, HttpResponse&)>;

// A refusal: the status and one line of text saying why.
void refuse(HttpResponse& response, int status, const std::string& reason);

struct HttpLimits {
    std::size_t largest_body = 4096;
    std::size_t longest_url = 8192;
    std::size_t most_headers = 64;
    std::size_t connection_memory = 32 * 1024; // request line and headers
    unsigned most_connections = 192;
    unsigned most_per_client = 96;
    unsigned idle_seconds = 5;
    std::chrono::milliseconds request_deadline{5000};
    int listen_backlog = 128;
};

class HttpServer {
  public:
    // Listens on `address` (numeric) and `port` (0: any free one). Throws
    // std::runtime_error with the reason when it cannot.
    HttpServer(const std::string& address, int port, const HttpLimits& limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }

    // Starts answering with `handler`, on threads of the server's own.
    void start(HttpHandler handler);
    // Closes every connection and returns once no handler runs.
    void stop();

    struct Exchange;

  private:
    HttpLimits limits_;
    int listener_ = -1;
    int port_ = 0;
    HttpHandler handler_;
    std::unique_ptr<ConnectionDeadlines> deadlines_;
    MHD_Daemon* daemon_ = nullptr;

    friend struct ServerCallbacks;
};

} // namespace krender::preview

#endif
