#include "preview/stop_signals.h"

#include <cerrno>
#include <ctime>
#include <initializer_list>
#include <utility>

#include <pthread.h>

namespace krender::preview {

StopSignals::StopSignals() {
    sigemptyset(&stopping_);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stopping_, number);
    }
    pthread_sigmask(SIG_BLOCK, &stopping_, &previous_);
}

// A stop signal that came again while stopping is spent here. Once one has
// come, they stay blocked: the process is on its way out, and a repeat can
// come later still (`timeout`, for one, signals the process and then its
// group, and on a busy machine the second can come long after the first),
// which unblocked would end the process by default before it exits as asked.
StopSignals::~StopSignals() {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&stopping_, nullptr, &no_wait) > 0) {
    }
    if (!received_) {
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
}

int StopSignals::wait() {
    // Short waits, so that cancel() is seen soon.
    const timespec step{0, 50 * 1000 * 1000};
    while (!cancelled_) {
        const int number = sigtimedwait(&stopping_, nullptr, &step);
        if (number > 0) {
            received_ = true;
            return number;
        }
    }
    return 0;
}

void StopSignals::cancel() {
    cancelled_ = true;
}

} // namespace krender::preview

namespace krender::preview {

StopWatcher::StopWatcher(StopSignals& signals, std::function<void()> quit_early)
    : signals_(signals), quit_early_(std::move(quit_early)), thread_(&StopWatcher::watch, this) {}

StopWatcher::~StopWatcher() {
    signals_.cancel();
    thread_.join();
}

// The lock is held while quitting early, so that serve() cannot begin.
void StopWatcher::watch() {
    if (signals_.wait() == 0) {
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!serving_) {
        quit_early_();
    }
    stopping_ = true;
    lock.unlock();
    stop_came_.notify_all();
}

void StopWatcher::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    serving_ = true;
    stop_came_.wait(lock, [this] { return stopping_; });
}

} // namespace krender::preview
