// The HTTP server's connection workers: a fixed number of threads and a
// bounded line of accepted connections waiting for one. When the line is
// full the server stops accepting until a worker is free, so further
// clients wait in the kernel's short listen backlog and then are turned
// away by it: connections, and the memory they hold, stay bounded.
#ifndef KELMORA_PREVIEW_BOUNDED_POOL_H
#define KELMORA_PREVIEW_BOUNDED_POOL_H

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace krender::preview {

class BoundedPool : public httplib::TaskQueue {
  public:
    BoundedPool(std::size_t workers, std::size_t most_waiting);
    ~BoundedPool() override;
    BoundedPool(const BoundedPool&) = delete;
    BoundedPool& operator=(const BoundedPool&) = delete;

    // Waits while the line is full, unless the pool is stopping: then the
    // connection joins the line anyway, to be closed unserved by the server.
    void enqueue(std::function<void()> connection) override;
    // Serves what is in line, then ends the workers.
    void shutdown() override;

    // From then on enqueue() does not wait: the server is stopping.
    void stop_waiting();

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> waiting_;
    std::size_t most_waiting_;
    bool stopping_ = false;
    bool shut_ = false;
    std::vector<std::thread> workers_;
};

} // namespace krender::preview

#endif
