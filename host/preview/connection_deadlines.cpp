#include "preview/connection_deadlines.h"

#include <sys/socket.h>

namespace krender::preview {

namespace {

// How often the watcher looks: a connection overruns by at most this.
const std::chrono::milliseconds watch_step{100};

} // namespace

ConnectionDeadlines::ConnectionDeadlines(std::chrono::milliseconds allowed)
    : allowed_(allowed), watcher_(&ConnectionDeadlines::watch, this) {}

ConnectionDeadlines::~ConnectionDeadlines() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    watcher_.join();
}

void ConnectionDeadlines::opened(const void* connection, int socket) {
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_[connection] = Entry{socket, Clock::now() + allowed_};
}

void ConnectionDeadlines::set_deadline(const void* connection, Clock::time_point deadline) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto entry = entries_.find(connection);
    if (entry != entries_.end()) {
        entry->second.deadline = deadline;
    }
}

void ConnectionDeadlines::request_read(const void* connection) {
    set_deadline(connection, Clock::time_point::max());
}

void ConnectionDeadlines::answered(const void* connection) {
    set_deadline(connection, Clock::now() + allowed_);
}

// The socket stays open until the server has been told the connection
// closed, which takes this lock: shutting it down here never reaches
// another connection's socket.
void ConnectionDeadlines::closed(const void* connection) {
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_.erase(connection);
}

void ConnectionDeadlines::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_.wait_for(lock, watch_step, [this] { return stopped_; })) {
        const Clock::time_point now = Clock::now();
        for (auto& [connection, entry] : entries_) {
            if (entry.deadline <= now) {
                shutdown(entry.socket, SHUT_RDWR);
                entry.deadline = Clock::time_point::max();
            }
        }
    }
}

} // namespace krender::preview
