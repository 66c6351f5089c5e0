#include "render/fiber_switch.h"

#include "common/sanitizers.h"

#ifdef KELMORA_UNDER_ASAN
#define KELMORA_FIBERS_ASAN 1
#endif
// Built without ThreadSanitizer's instrumentation in its builds (see
// host/CMakeLists.txt), which then define KELMORA_FIBERS_TSAN.
#if defined(KELMORA_UNDER_TSAN) && !defined(KELMORA_FIBERS_TSAN)
#define KELMORA_FIBERS_TSAN 1
#endif

#ifdef KELMORA_FIBERS_ASAN
#include <sanitizer/asan_interface.h>
#endif
#ifdef KELMORA_FIBERS_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace krender {

StackSighting current_stack() {
    StackSighting sighting;
#ifdef KELMORA_FIBERS_TSAN
    sighting.thread_sanitizer_fiber = __tsan_get_current_fiber();
#endif
    return sighting;
}

StackSighting fiber_stack(const boost::context::stack_context& stack) {
    StackSighting sighting;
    sighting.size = stack.size;
    sighting.bottom = static_cast<const char*>(stack.sp) - stack.size;
#ifdef KELMORA_FIBERS_TSAN
    sighting.thread_sanitizer_fiber = __tsan_create_fiber(0);
#endif
    return sighting;
}

void release_fiber_stack(StackSighting& sighting) {
#ifdef KELMORA_FIBERS_TSAN
    if (sighting.thread_sanitizer_fiber != nullptr) {
        __tsan_destroy_fiber(sighting.thread_sanitizer_fiber);
    }
#endif
    sighting.thread_sanitizer_fiber = nullptr;
}

void switch_between(SwitchPoint& from_point, SwitchPoint& to_point, SwitchPoint*& switched_from) {
    [[maybe_unused]] StackSighting& from = from_point.sighting;
    [[maybe_unused]] StackSighting& to = to_point.sighting;
    switched_from = &from_point;
#ifdef KELMORA_FIBERS_ASAN
    __sanitizer_start_switch_fiber(&from.fake_stack, to.bottom, to.size);
#endif
#ifdef KELMORA_FIBERS_TSAN
    // A fiber may be resumed from another thread than the last time.
    from.thread_sanitizer_fiber = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(to.thread_sanitizer_fiber, 0);
#endif
    boost::context::fiber resumed_by = std::move(to_point.fiber).resume();
    [[maybe_unused]] StackSighting& came_from = switched_from->sighting;
#ifdef KELMORA_FIBERS_ASAN
    // For a thread's stack, these are the bounds its next switch back needs;
    // the thread a group runs on may change.
    __sanitizer_finish_switch_fiber(from.fake_stack, &came_from.bottom, &came_from.size);
#endif
#ifdef KELMORA_FIBERS_TSAN
    // A fiber that ended came back as itself (see leaving_fiber()).
    __tsan_switch_to_fiber(from.thread_sanitizer_fiber, 0);
#endif
    switched_from->fiber = std::move(resumed_by);
}

void leaving_fiber([[maybe_unused]] StackSighting& to) {
#ifdef KELMORA_FIBERS_ASAN
    __sanitizer_start_switch_fiber(nullptr, to.bottom, to.size);
#endif
    // ThreadSanitizer is not told yet: the fiber's last instrumented frames
    // still return on its own shadow stack. switch_between() tells it on
    // arrival.
}

void arrived_on_fiber([[maybe_unused]] StackSighting& came_from) {
#ifdef KELMORA_FIBERS_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &came_from.bottom, &came_from.size);
#endif
}

} // namespace krender
