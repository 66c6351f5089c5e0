// SIGINT, SIGTERM and SIGHUP as a request to stop the server. They are
// blocked in the calling thread, and so in every thread it starts later, and
// taken by wait() instead of a handler: stopping then runs as ordinary code,
// free to take locks and join threads.
#ifndef KELMORA_PREVIEW_STOP_SIGNALS_H
#define KELMORA_PREVIEW_STOP_SIGNALS_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <signal.h>

namespace krender::preview {

class StopSignals {
  public:
    StopSignals();  // blocks the signals
    ~StopSignals(); // restores the signal mask it found, unless one came
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Returns the signal's number once one arrives, or 0 after cancel().
    int wait();
    void cancel();

  private:
    sigset_t stopping_;
    sigset_t previous_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> received_{false};
};

// Waits for a stop signal from its making on, on a thread of its own. One
// that comes before serve() is called ends the process there and then,
// after `quit_early` (whatever is under way, such as reading a scene, has
// nothing to keep); one that comes later makes serve() return.
class StopWatcher {
  public:
    StopWatcher(StopSignals& signals, std::function<void()> quit_early);
    ~StopWatcher(); // stops watching
    StopWatcher(const StopWatcher&) = delete;
    StopWatcher& operator=(const StopWatcher&) = delete;

    // Returns once a stop signal comes.
    void serve();

  private:
    void watch();

    StopSignals& signals_;
    std::function<void()> quit_early_;
    std::mutex mutex_;
    std::condition_variable stop_came_;
    bool serving_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace krender::preview

#endif
