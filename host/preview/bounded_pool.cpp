/*
 * Implements the HTTP server's task queue. enqueue() appends a connection to the deque under
 * mutex_, and each worker takes the front entry and serves it outside the lock. The single
 * condition variable changed_ signals every change, waking both blocked enqueuers and idle
 * workers.
 */
#include "preview/bounded_pool.h"

namespace krender::preview {

BoundedPool::BoundedPool(std::size_t workers, std::size_t most_waiting)
    : most_waiting_(most_waiting) {
    for (std::size_t i = 0; i < workers; ++i) {
        workers_.emplace_back(&BoundedPool::work, this);
    }
}

BoundedPool::~BoundedPool() {
    shutdown();
}

void BoundedPool::enqueue(std::function<void()> connection) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The accepting thread blocks here while most_waiting_ connections are already queued.
        changed_.wait(lock, [this] { return stopping_ || waiting_.size() < most_waiting_; });
        waiting_.push_back(std::move(connection));
    }
    changed_.notify_all();
}

void BoundedPool::stop_waiting() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

void BoundedPool::shutdown() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        shut_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

void BoundedPool::work() {
    for (;;) {
        std::function<void()> connection;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return shut_ || !waiting_.empty(); });
            // The line is empty here only once shut_ is set: workers leave after the line drains,
            // so queued connections are still served.
            if (waiting_.empty()) {
                return;
            }
            connection = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // A slot in the line has freed, which wakes an enqueue() blocked on a full line.
        changed_.notify_all();
        connection();
    }
}

} // namespace krender::preview
