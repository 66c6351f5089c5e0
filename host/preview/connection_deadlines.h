// The time a connection has to deliver a whole request. A client that sends
// a request a byte at a time is active, so an idle timeout never ends it;
// this does. Each connection's clock runs from its opening, and again from
// each answer, until its next request is read whole; a connection that
// overruns is shut down, which ends its thread's wait on it at once.
#ifndef KELMORA_PREVIEW_CONNECTION_DEADLINES_H
#define KELMORA_PREVIEW_CONNECTION_DEADLINES_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace krender::preview {

class ConnectionDeadlines {
  public:
    explicit ConnectionDeadlines(std::chrono::milliseconds allowed);
    ~ConnectionDeadlines();
    ConnectionDeadlines(const ConnectionDeadlines&) = delete;
    ConnectionDeadlines& operator=(const ConnectionDeadlines&) = delete;

    // `connection` names the connection until closed(); `socket` is its own.
    void opened(const void* connection, int socket);
    void request_read(const void* connection); // its clock stops
    void answered(const void* connection);     // its clock starts again
    void closed(const void* connection);

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        int socket = -1;
        Clock::time_point deadline = Clock::time_point::max();
    };

    void watch();
    void set_deadline(const void* connection, Clock::time_point deadline);

    const std::chrono::milliseconds allowed_;
    std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::unordered_map<const void*, Entry> entries_;
    std::thread watcher_;
};

} // namespace krender::preview

#endif
