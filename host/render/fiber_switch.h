// Switching between a render thread and the fibers its eye samples run on,
// announced to AddressSanitizer and ThreadSanitizer when the build has them,
// so that they follow the stacks instead of reporting false errors.
#ifndef KELMORA_RENDER_RENDER_FIBER_SWITCH_H
#define KELMORA_RENDER_RENDER_FIBER_SWITCH_H

#include <boost/context/fiber.hpp>

#include <cstddef>

namespace krender {

// The sanitizers' view of one stack a thread runs on.
struct StackSighting {
    const void* bottom = nullptr;
    std::size_t size = 0;
    void* thread_sanitizer_fiber = nullptr; // the thread's own, or one made for a fiber
    void* fake_stack = nullptr;             // AddressSanitizer's, while switched away
};

// A sighting of the calling thread's stack (as switched from).
StackSighting current_stack();
// A fiber stack's sighting, from its stack context; release_fiber_stack() it
// once the fiber has ended.
StackSighting fiber_stack(const boost::context::stack_context& stack);
void release_fiber_stack(StackSighting& sighting);

// A place execution can switch to: a fiber, or a thread's own stack, while
// it is switched away from.
struct SwitchPoint {
    boost::context::fiber fiber;
    StackSighting sighting;
};

// Switches from `from` to `to`, setting `switched_from` to `from` first;
// returns once something switches back to `from`. Whatever does so sets
// `switched_from` to its own point the same way, and that point then keeps
// where it left off.
void switch_between(SwitchPoint& from, SwitchPoint& to, SwitchPoint*& switched_from);

// Called by a fiber's function right before it returns to `to` for good.
void leaving_fiber(StackSighting& to);

// Called first thing on a fiber's stack, when it starts running there;
// learns the thread stack's bounds it came from.
void arrived_on_fiber(StackSighting& came_from);

} // namespace krender

#endif
