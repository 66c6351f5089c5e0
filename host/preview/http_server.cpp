/*
 * Runs the preview's HTTP server on libmicrohttpd, with one thread per connection. For each
 * request the daemon first calls begin, which makes an Exchange. It then calls access repeatedly:
 * the first call checks the request line and headers and may refuse at once, later calls collect
 * the body, and the last call, with no data, runs the handler and queues its answer. That answer
 * is either a copied buffer or a stream pulled from a StreamWriter. end frees the Exchange, and
 * notify, answer and end keep ConnectionDeadlines told of each connection's progress.
 */
#include "preview/http_server.h"

#include "common/text.h"
#include "preview/request_guard.h"

#include <microhttpd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace krender::preview {

// What the server knows of a request while it reads it.
struct HttpServer::Exchange {
    std::string target; // the request target as sent
    std::string body;
    // Set by the first access call, so that later calls read the body instead of checking headers
    // again.
    bool headers_checked = false;
};

namespace {

using Exchange = HttpServer::Exchange;

// A status, and the reason that refuse() sends as the body.
struct Refusal {
    int status;
    std::string reason;
};

// Names compare regardless of ASCII case; checking the size first skips lowercasing for names that
// cannot match.
bool same_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Bound to the address with SO_REUSEADDR only, so that a restarted server
// takes its port back at once; never SO_REUSEPORT, which would let a second
// server bind the same port and take a share of its requests.
int bound_socket(const sockaddr_storage& address, socklen_t size, int backlog) {
    // SOCK_CLOEXEC closes the descriptor in any program this process execs.
    const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (address.ss_family == AF_INET6) {
        // An IPv6 listener takes IPv6 only, so it does not also claim the same port for IPv4.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        listen(fd, backlog) != 0) {
        // errno is saved across close, so the constructor's strerror reports the failed bind or
        // listen.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Tries the text as IPv4, then as IPv6, and returns the address size; it returns 0 with errno
// EINVAL when neither parses, since host names are not looked up. Example: "::1" fails as AF_INET,
// then parses as AF_INET6 and gives sizeof(sockaddr_in6).
socklen_t socket_address(const std::string& address, int port, sockaddr_storage& into) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&into);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&into);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        return sizeof *v4;
    }
    if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        return sizeof *v6;
    }
    errno = EINVAL;
    return 0;
}

// Reads the port back from the bound socket, which gives the one the system chose when port 0 was
// asked for.
int bound_port(int fd) {
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    return local.ss_family == AF_INET6
               ? ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port)
               : ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
}

// Callback for MHD_get_connection_values: a header without a value is stored as empty, and
// returning MHD_YES keeps the iteration going.
MHD_Result add_header(void* list, MHD_ValueKind, const char* name, const char* value) {
    static_cast<HeaderList*>(list)->emplace_back(name, value != nullptr ? value : "");
    return MHD_YES;
}

HeaderList headers_of(MHD_Connection* connection) {
    HeaderList headers;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, add_header, &headers);
    return headers;
}

// The checks run in this order, so a chunked body is refused with 411 before its length is looked
// at. A missing Content-Length means no body.
std::optional<Refusal> body_problem(const HttpRequest& request, const HttpLimits& limits) {
    if (request.header_count("Transfer-Encoding") > 0) {
        return Refusal{411, "a request body must come with a Content-Length, not in chunks"};
    }
    if (request.header_count("Content-Encoding") > 0) {
        return Refusal{415, "a request body must not be compressed or otherwise encoded"};
    }
    const std::string length = request.header("Content-Length");
    if (request.header_count("Content-Length") > 1) {
        return Refusal{400, "the request has more than one Content-Length header"};
    }
    // Only digits pass this check; an empty value passes it and the next one as well, the same as
    // having no header.
    if (length.find_first_not_of("0123456789") != std::string::npos) {
        return Refusal{400, "the Content-Length header is not a number"};
    }
    // Nine digits at most keep stoul from overflowing. Example with a limit of 4096: "5000" is
    // refused with 413, and "12345678901" is refused with 413 on its length alone.
    if (!length.empty() && (length.size() > 9 || std::stoul(length) > limits.largest_body)) {
        return Refusal{413, "the request is too large (a body of at most " +
                                std::to_string(limits.largest_body) + " bytes)"};
    }
    return std::nullopt;
}

// Whatever can be refused from the request line and headers alone, before
// any of the body is read.
std::optional<Refusal> header_problem(const HttpRequest& request, const Exchange& exchange,
                                      const HttpLimits& limits) {
    // Refusals are checked in order: URL length, then header count, then duplicate Host, then the
    // body headers.
    if (exchange.target.size() > limits.longest_url) {
        return Refusal{414, "the URL is too long (at most " + std::to_string(limits.longest_url) +
                                " characters)"};
    }
    if (request.headers.size() > limits.most_headers) {
        return Refusal{431, "the request has more than " + std::to_string(limits.most_headers) +
                                " header fields"};
    }
    if (request.header_count("Host") > 1) {
        return Refusal{400, "the request has more than one Host header"};
    }
    return body_problem(request, limits);
}

// Splits the raw target at its first '?' and keeps the rest undecoded. path is left empty here;
// answer fills it from the daemon's decoded path.
HttpRequest request_of(MHD_Connection* connection, const char* method, const Exchange& exchange) {
    HttpRequest request;
    request.method = method;
    const std::size_t mark = exchange.target.find('?');
    request.query = mark == std::string::npos ? "" : exchange.target.substr(mark + 1);
    request.headers = headers_of(connection);
    request.content_type = request.header("Content-Type");
    return request;
}

// A stream's state, which the server frees with its response.
struct Stream {
    StreamWriter writer;
    std::string pending;
    std::size_t sent = 0;
    bool ended = false;
};

// The daemon calls this for more data. When pending is used up, it asks the writer for the next
// chunk, then copies at most room bytes. It returns 0 when the writer has nothing yet, and end of
// stream once the writer has returned false and its last chunk is gone. Example: a 10000-byte
// chunk with room 4096 goes out as 4096, 4096 and 1808 bytes.
ssize_t read_stream(void* state, std::uint64_t, char* buffer, std::size_t room) {
    auto& stream = *static_cast<Stream*>(state);
    if (stream.sent == stream.pending.size()) {
        stream.pending.clear();
        stream.sent = 0;
        // Once the stream has ended, the writer is never called again.
        if (stream.ended || !stream.writer(stream.pending)) {
            stream.ended = true;
        }
        if (stream.pending.empty()) {
            return stream.ended ? MHD_CONTENT_READER_END_OF_STREAM : 0;
        }
    }
    const std::size_t count = std::min(room, stream.pending.size() - stream.sent);
    std::memcpy(buffer, stream.pending.data() + stream.sent, count);
    stream.sent += count;
    return static_cast<ssize_t>(count);
}

void free_stream(void* state) {
    delete static_cast<Stream*>(state);
}

// A stream's size is unknown and it is read in blocks of 4096; the response owns the Stream and
// frees it through free_stream. A body is copied by the library, so answer may go away afterwards.
MHD_Response* response_of(HttpResponse& answer) {
    MHD_Response* response =
        answer.stream
            ? MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, read_stream,
                                                new Stream{std::move(answer.stream), "", 0, false},
                                                free_stream)
            : MHD_create_response_from_buffer(answer.body.size(), answer.body.data(),
                                              MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, "Content-Type", answer.content_type.c_str());
    // A picture or text is only ever what its type says.
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    // The handler's own headers are added after Content-Type and nosniff.
    for (const auto& [name, value] : answer.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    return response;
}

MHD_Result send(MHD_Connection* connection, HttpResponse& answer) {
    MHD_Response* response = response_of(answer);
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    // This drops only this code's reference; the queued response lives on until it is sent.
    MHD_destroy_response(response);
    return queued;
}

MHD_Result send_refusal(MHD_Connection* connection, const Refusal& refusal) {
    HttpResponse answer;
    refuse(answer, refusal.status, refusal.reason);
    return send(connection, answer);
}

} // namespace

// The server's calls into this one, each with the server as its `cls`.
struct ServerCallbacks {
    // Registered as the URI log callback, so it runs before access, and its return value becomes
    // the request's state. A null target becomes empty.
    static void* begin(void*, const char* target, MHD_Connection*) {
        return new HttpServer::Exchange{target != nullptr ? target : "", "", false};
    }

    static void end(void* cls, MHD_Connection* connection, void** state,
                    MHD_RequestTerminationCode) {
        // Clearing the state means the Exchange is not seen again after it is deleted.
        delete static_cast<Exchange*>(*state);
        *state = nullptr;
        static_cast<HttpServer*>(cls)->deadlines_->answered(connection);
    }

    // Any notification other than "started" is taken as the connection closing.
    static void notify(void* cls, MHD_Connection* connection, void**,
                       MHD_ConnectionNotificationCode code) {
        ConnectionDeadlines& deadlines = *static_cast<HttpServer*>(cls)->deadlines_;
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            deadlines.opened(connection, info->connect_fd);
        } else {
            deadlines.closed(connection);
        }
    }

    static MHD_Result first_look(HttpServer& server, MHD_Connection* connection, const char* method,
                                 Exchange& exchange) {
        // Set first, so that the next call goes on to the body whether or not this one refuses.
        exchange.headers_checked = true;
        const HttpRequest request = request_of(connection, method, exchange);
        const std::optional<Refusal> problem = header_problem(request, exchange, server.limits_);
        // Returning MHD_YES without queuing a response lets the daemon go on and read the body.
        return problem ? send_refusal(connection, *problem) : MHD_YES;
    }

    // request_read tells the deadlines that the whole request has arrived before the handler,
    // which may stream for long, runs.
    static MHD_Result answer(HttpServer& server, MHD_Connection* connection, const char* path,
                             const char* method, Exchange& exchange) {
        server.deadlines_->request_read(connection);
        HttpRequest request = request_of(connection, method, exchange);
        request.path = path;
        request.body = std::move(exchange.body);
        HttpResponse response;
        try {
            server.handler_(request, response);
        } catch (const std::exception& error) {
            // Resetting drops any headers or stream the handler had set before it threw; the
            // reason is folded to one line.
            response = HttpResponse{};
            refuse(response, 500, "the server failed: " + one_line(error.what()));
        }
        return send(connection, response);
    }

    static MHD_Result access(void* cls, MHD_Connection* connection, const char* path,
                             const char* method, const char*, const char* data, std::size_t* size,
                             void** state) {
        HttpServer& server = *static_cast<HttpServer*>(cls);
        Exchange& exchange = *static_cast<Exchange*>(*state);
        if (!exchange.headers_checked) {
            return first_look(server, connection, method, exchange);
        }
        // A call with no data after the first one marks the end of the body.
        if (*size == 0) {
            return answer(server, connection, path, method, exchange);
        }
        // The Content-Length was checked, so this stays within the limit.
        const std::size_t room = server.limits_.largest_body - exchange.body.size();
        // Data beyond the limit is dropped; setting *size to 0 tells the daemon every byte was
        // taken.
        exchange.body.append(data, std::min(*size, room));
        *size = 0;
        return MHD_YES;
    }
};

// The first match in sent order wins; a missing header and an empty one both give "".
std::string HttpRequest::header(const std::string& name) const {
    for (const auto& [given, value] : headers) {
        if (same_name(given, name)) {
            return value;
        }
    }
    return "";
}

int HttpRequest::header_count(const std::string& name) const {
    int count = 0;
    for (const auto& header : headers) {
        count += same_name(header.first, name) ? 1 : 0;
    }
    return count;
}

void refuse(HttpResponse& response, int status, const std::string& reason) {
    response.status = status;
    response.content_type = "text/plain; charset=utf-8";
    response.body = reason + "\n";
    // The stream is cleared so the reason text is what gets sent.
    response.stream = nullptr;
}

HttpServer::HttpServer(const std::string& address, int port, const HttpLimits& limits)
    : limits_(limits) {
    sockaddr_storage bind_to{};
    const socklen_t size = socket_address(address, port, bind_to);
    // Text that is not a numeric address gives size 0 and leaves errno EINVAL, so it is reported
    // the same way as a failed bind.
    listener_ = size == 0 ? -1 : bound_socket(bind_to, size, limits.listen_backlog);
    if (listener_ < 0) {
        throw std::runtime_error("cannot listen on " + url_host(address) + ":" +
                                 std::to_string(port) + ": " + std::strerror(errno) +
                                 (port != 0 ? " (--port 0 picks a free port)" : ""));
    }
    port_ = bound_port(listener_);
}

// stop runs first, so the daemon is gone before the socket closes. After start, listener_ is -1
// and only the daemon closes it.
HttpServer::~HttpServer() {
    stop();
    if (listener_ >= 0) {
        close(listener_);
    }
}

void HttpServer::start(HttpHandler handler) {
    handler_ = std::move(handler);
    // Deadlines are made fresh on each start and before the daemon, since the callbacks use them
    // as soon as a connection opens.
    deadlines_ = std::make_unique<ConnectionDeadlines>(limits_.request_deadline);
    // The internal polling thread accepts connections and hands each one its own thread; ITC lets
    // stop wake those threads.
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                           MHD_USE_POLL | MHD_USE_ITC;
    // Every callback gets this server as its cls; begin, end and notify are registered through
    // options.
    daemon_ = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &ServerCallbacks::access, this, MHD_OPTION_LISTEN_SOCKET,
        listener_, MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connection_memory,
        MHD_OPTION_CONNECTION_LIMIT, limits_.most_connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        limits_.most_per_client, MHD_OPTION_CONNECTION_TIMEOUT, limits_.idle_seconds,
        MHD_OPTION_URI_LOG_CALLBACK, &ServerCallbacks::begin, this, MHD_OPTION_NOTIFY_COMPLETED,
        &ServerCallbacks::end, this, MHD_OPTION_NOTIFY_CONNECTION, &ServerCallbacks::notify, this,
        MHD_OPTION_END);
    if (daemon_ == nullptr) {
        throw std::runtime_error("the preview server cannot start");
    }
    listener_ = -1; // the server's now: it closes it when it stops
}

void HttpServer::stop() {
    // A second call finds daemon_ null, so the destructor may follow an explicit stop. The
    // deadlines are reset only after the daemon is gone.
    if (daemon_ != nullptr) {
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
    deadlines_.reset();
}

} // namespace krender::preview
