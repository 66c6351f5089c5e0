// Under ThreadSanitizer this file is built without instrumentation, and with
// KELMORA_TELL_THREAD_SANITIZER (see host/CMakeLists.txt): TBB's inline code
// runs here, and the system's TBB hands work between its threads in ways
// ThreadSanitizer cannot see. The hand-over is declared to it instead, so
// that everything `work` does is still checked, against the caller and
// between the threads.
#include "common/work_sharing.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#ifdef KELMORA_TELL_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace krender {

namespace {

// Everything the caller did before share_out() happens before each chunk;
// each chunk happens before share_out() returns. Two addresses, so that no
// chunk is ordered after another.
struct HandOver {
    char start = 0, finish = 0;

#ifdef KELMORA_TELL_THREAD_SANITIZER
    void give_work() {
        __tsan_release(&start);
    }
    void take_work() {
        __tsan_acquire(&start);
    }
    void give_result() {
        __tsan_release(&finish);
    }
    void take_results() {
        __tsan_acquire(&finish);
    }
#else
    void give_work() {}
    void take_work() {}
    void give_result() {}
    void take_results() {}
#endif
};

} // namespace

void share_out(int count, int threads, const std::function<void(int begin, int end)>& work) {
    // TBB runs no more threads than the machine has cores unless allowed to.
    const tbb::global_control allowed(tbb::global_control::max_allowed_parallelism,
                                      static_cast<std::size_t>(threads));
    tbb::task_arena arena(threads);
    HandOver hand_over;
    hand_over.give_work();
    arena.execute([&] {
        tbb::parallel_for(
            tbb::blocked_range<int>(0, count, 1),
            [&](const tbb::blocked_range<int>& chunk) {
                hand_over.take_work();
                work(chunk.begin(), chunk.end());
                hand_over.give_result();
            },
            tbb::simple_partitioner());
    });
    hand_over.take_results();
}

} // namespace krender
