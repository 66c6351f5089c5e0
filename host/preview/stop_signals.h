// SIGINT, SIGTERM and SIGHUP as a request to stop the server. They are
// blocked in the calling thread, and so in every thread it starts later, and
// taken by wait() instead of a handler: stopping then runs as ordinary code,
// free to take locks and join threads.
#ifndef KELMORA_PREVIEW_STOP_SIGNALS_H
#define KELMORA_PREVIEW_STOP_SIGNALS_H

#include <atomic>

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

} // namespace krender::preview

#endif
